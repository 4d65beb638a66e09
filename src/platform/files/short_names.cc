// Short names as DOSBox and Wine give them (short_names.h). Divisions: DOSBox's names of a
// directory; Wine's hashed names; the forms and the matching.
#include "platform/files/short_names.h"

#include <algorithm>
#include <cstdint>

namespace tessivar {

namespace {

char UpperLetter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) c = UpperLetter(c);
  return upper;
}

/// `name` without one trailing dot, as DOSBox shows a name whose extension is empty ("." and
/// ".." keep theirs).
std::string WithoutTrailingDot(std::string name) {
  if (name.size() > 1 && name.back() == '.' && name != "..") name.pop_back();
  return name;
}

// ---- DOSBox's names of a directory ----

/// One entry's DOS name as DOSBox has given it so far.
struct GivenName {
  std::string name;
  int number = 0;  ///< N of STEM~N; 0 when the name was not shortened
};

/// Whether DOSBox counts the shortened name `given` as one of the same stem as the upper-cased,
/// spaceless name `wanted`: their first characters agree, as many as the stem of `given` has, or
/// more where `wanted` is long enough to have a longer stem beside the same number.
bool SameStem(const std::string& wanted, const std::string& given) {
  size_t tilde = given.find('~');
  if (tilde == std::string::npos) return wanted == given;
  size_t given_dot = given.find('.', tilde);
  size_t number_size = (given_dot == std::string::npos ? given.size() : given_dot) - tilde;
  size_t compared = tilde;
  size_t wanted_base = std::min<size_t>(std::min(wanted.find('.'), wanted.size()), 8);
  if (wanted_base > compared + number_size) compared = wanted_base - number_size;
  return wanted.compare(0, compared, given, 0, compared) == 0;
}

/// The DOS name DOSBox gives `host_name` after the names `earlier` of its directory.
GivenName DosBoxName(std::string_view host_name, const std::vector<GivenName>& earlier) {
  std::string name;
  bool shorten = false;
  for (char c : host_name) {
    if (c == ' ') {
      shorten = true;
    } else {
      name += UpperLetter(c);
    }
  }
  size_t dot = name.find('.');
  if (dot != std::string::npos && name.size() - dot > 4) {
    // An extension too long to keep: leading dots go too (".profile" is "PROFIL~1").
    size_t first = name.find_first_not_of('.');
    name.erase(0, first == std::string::npos ? name.size() : first);
    shorten = true;
    dot = name.find('.');
  }
  size_t base = dot == std::string::npos ? name.size() : dot;
  shorten = shorten || base > 8;
  if (!shorten) {
    std::string kept = WithoutTrailingDot(name);
    shorten = std::any_of(earlier.begin(), earlier.end(),
                          [&](const GivenName& given) { return given.name == kept; });
    if (!shorten) return GivenName{kept, 0};
  }
  int number = 1;
  for (const GivenName& given : earlier) {
    if (given.number > 0 && SameStem(name, given.name)) number = std::max(number, given.number + 1);
  }
  std::string digits = std::to_string(number);
  size_t stem =
      base + digits.size() + 1 > 8 ? (digits.size() + 1 < 8 ? 8 - digits.size() - 1 : 0) : base;
  std::string shortened = name.substr(0, stem) + "~" + digits;
  if (dot != std::string::npos) shortened += name.substr(name.rfind('.'), 4);
  return GivenName{WithoutTrailingDot(shortened.substr(0, 12)), number};
}

// ---- Wine's hashed names ----

/// The UTF-16 code units of a UTF-8 name; a byte that starts no valid sequence is U+FFFD.
std::u16string Utf16Of(std::string_view utf8) {
  std::u16string units;
  size_t i = 0;
  while (i < utf8.size()) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    size_t length = byte < 0x80         ? 1
                    : (byte >> 5) == 6  ? 2
                    : (byte >> 4) == 14 ? 3
                    : (byte >> 3) == 30 ? 4
                                        : 0;
    uint32_t code = length == 1   ? byte
                    : length == 2 ? (byte & 0x1F)
                    : length == 3 ? (byte & 0x0F)
                                  : (byte & 0x07);
    bool valid = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid || code > 0x10FFFF) {
      units += u'\xFFFD';
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
    i += length;
  }
  return units;
}

/// Lower case as the hash takes it: A-Z and the Latin-1 capitals (Wine folds all of Unicode;
/// names with other capitals are rare among BBS directories).
uint16_t LowerUnit(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

/// Whether Wine puts '_' in place of `c` in a short name.
bool NotInShortName(char16_t c) {
  return c > 0x7F || std::u16string_view(u"*?<>|\"+=,;[] ~.").find(c) != std::u16string::npos;
}

/// Whether Wine takes `name` as a valid 8.3 name, which then has no short name.
bool IsLegal83(const std::u16string& name) {
  if (name.size() > 12) return false;
  if (!name.empty() && name[0] == u'.') return name == u"." || name == u"..";
  size_t dot = std::u16string::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c > 0x7F || std::u16string_view(u"*?<>|\"+=,;[] :/\\").find(c) != std::u16string::npos) {
      return false;
    }
    if (c == u'.') {
      if (dot != std::u16string::npos) return false;
      dot = i;
    }
  }
  if (dot == std::u16string::npos) return name.size() <= 8;
  return dot <= 8 && name.size() - dot > 1 && name.size() - dot < 5;
}

/// Wine's short name of `name`. Wine has given it in two ways: older versions take the stem's
/// characters as they come (a dot among them is '_'), newer ones skip dots in the stem and a
/// leading dot before the extension's.
std::string WineHashedName(const std::u16string& name, bool skip_dots) {
  uint16_t hash = 0xBEEF;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    hash = static_cast<uint16_t>((hash << 3) ^ (hash >> 5) ^ LowerUnit(name[i]) ^
                                 (LowerUnit(name[i + 1]) << 8));
  }
  hash = static_cast<uint16_t>((hash << 3) ^ (hash >> 5) ^ LowerUnit(name.back()));

  size_t start = 0;
  if (skip_dots) {
    while (start < name.size() && name[start] == u'.') ++start;
  }
  size_t ext = std::u16string::npos;
  for (size_t i = start + 1; i + 1 < name.size(); ++i) {
    if (name[i] == u'.') ext = i;
  }
  auto shown = [](char16_t c) {
    return NotInShortName(c) ? '_' : UpperLetter(static_cast<char>(c));
  };
  std::string result;
  for (size_t i = 0; i < name.size() && i != ext && result.size() < 4; ++i) {
    if (skip_dots && name[i] == u'.') continue;
    result += shown(name[i]);
  }
  result.append(5 - result.size(), '~');
  static constexpr char kHashChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  result += kHashChars[(hash >> 10) & 0x1F];
  result += kHashChars[(hash >> 5) & 0x1F];
  result += kHashChars[hash & 0x1F];
  if (ext != std::u16string::npos) {
    result += '.';
    for (size_t i = ext + 1; i < name.size() && i < ext + 4; ++i) result += shown(name[i]);
  }
  return result;
}

}  // namespace

std::vector<std::string> DosBoxNames(const std::vector<std::string>& names_in_listing_order) {
  std::vector<GivenName> given;
  given.reserve(names_in_listing_order.size());
  for (const std::string& name : names_in_listing_order) {
    given.push_back(DosBoxName(name, given));
  }
  std::vector<std::string> names;
  names.reserve(given.size());
  for (GivenName& one : given) names.push_back(std::move(one.name));
  return names;
}

std::string WineShortName(std::string_view host_name) {
  std::u16string name = Utf16Of(host_name);
  if (name.empty() || IsLegal83(name)) return "";
  return WineHashedName(name, true);
}

bool IsPlainDosName(std::string_view dos_name) {
  if (dos_name.find(' ') != std::string_view::npos) return false;
  size_t dot = dos_name.find('.');
  if (dot == std::string_view::npos) return dos_name.size() <= 8;
  return dot <= 8 && dos_name.size() - dot <= 4;
}

bool HasShortNameForm(std::string_view dos_name) {
  size_t tilde = dos_name.find('~');
  return tilde != std::string_view::npos && tilde < dos_name.find('.') && IsPlainDosName(dos_name);
}

std::vector<size_t> ShortNameMatches(const std::vector<std::string>& host_names,
                                     const std::vector<std::string>& dos_names,
                                     std::string_view dos_name) {
  std::string wanted = Upper(dos_name);
  std::vector<std::string> dosbox = DosBoxNames(dos_names);
  std::vector<size_t> matches;
  for (size_t i = 0; i < host_names.size() && i < dosbox.size(); ++i) {
    bool match = dosbox[i] == wanted || WineShortName(host_names[i]) == wanted;
    if (!match) {  // the form older versions of Wine gave
      std::u16string name = Utf16Of(host_names[i]);
      match = !name.empty() && !IsLegal83(name) && WineHashedName(name, false) == wanted;
    }
    if (match) matches.push_back(i);
  }
  return matches;
}

}  // namespace tessivar
