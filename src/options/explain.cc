/*
 * Turns option settings into plain sentences, either for one line of the options file or for the
 * settings a run's state holds. ExplainConfigLine sorts a line by its form, then hands one with a
 * key to the helper for a switch, the restrict number or an unknown key; notes on stray blanks,
 * semicolons or a CR follow the effect. SettingsWords and SettingsInForce take their values from
 * the state, not from the file's text, so the state must already hold the settings to be told.
 */
#include "options/explain.h"

#include <algorithm>

#include "state/run_state.h"
#include "util/strings.h"

namespace tessivar {

namespace {

using Lines = std::vector<std::string>;

/// How many letters must be added, dropped or changed to make `a` into `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough: after pass i, row[j] is the distance from the first i
  // letters of `a` to the first j of `b`. "FONE" to "PHONE" gives 2: F changed to P, H added. A
  // letter in the other case counts as changed.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Keeps the previous pass's value before it is overwritten; the next column needs it as its
      // diagonal.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

/// What a value holds that a sysop may not have meant to be part of it.
void AddValueNotes(Lines& lines, std::string_view value, bool last) {
  if (value.starts_with(' ')) lines.push_back("the blank after \"=\" is part of the value");
  if (value.find(';') != std::string_view::npos) {
    lines.push_back("a \";\" after a value is part of the value: a comment is a line of its own");
  }
  if (last && value.ends_with('\r')) {
    lines.push_back("the CR at the very end of the file is part of the value");
  }
}

std::string SwitchWord(bool on) {
  return on ? "YES" : "NO";
}

Lines ExplainSwitch(const OptionKey& option, std::string_view value, bool last) {
  bool on = SwitchValue(option.kind, value);
  Lines lines = {"sets " + std::string(option.key) + " to " + SwitchWord(on) + ": " +
                 std::string(option.meaning) + (on ? ", on" : ", off")};
  // Compared exactly, so "yes" gets the note too. YES and NO both go without it, whichever of them
  // is the key's default.
  if (value != "YES" && value != "NO") {
    // Any other value leaves the default: say which word alone changes it.
    std::string word = option.kind == OptionKind::kOffOnlyByNo ? "NO" : "YES";
    lines.push_back((value.empty() ? std::string("the value is empty")
                                   : "the value " + Quoted(value) + " is not " + word) +
                    ", and only " + word + " switches it " + (word == "NO" ? "off" : "on"));
  }
  AddValueNotes(lines, value, last);
  return lines;
}

/// What the restrict threshold `threshold` does, with phone numbers compared or not.
std::string RestrictMeaning(int32_t threshold, bool phones) {
  // Tested first, because without phone comparison the threshold has no effect, not even 0.
  if (!phones) return "nobody goes to RESTRICT.CBV (PHONE=NO)";
  if (threshold < 0) return "nobody goes to RESTRICT.CBV";
  if (threshold == 0) return "every reported user goes to RESTRICT.CBV";
  return "from " + LongToStr(threshold) + " phone match" + (threshold == 1 ? "" : "es") +
         " on, reported users go to RESTRICT.CBV";
}

/// Whether a restrict value that cannot be read is a number all right, only too large (or too
/// far below zero): its digits, after blanks, a sign and a "$", are all digits of its kind.
bool IsOutOfRange(std::string_view value) {
  // Called once ReadRestrictValue has refused the value, so well-formed digits leave only the
  // range as the reason: "3000000000" gives true, "12A" false, "$12A" would pass as hex.
  size_t i = value.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (value[i] == '+' || value[i] == '-') ++i;
  bool hex = i < value.size() && value[i] == '$';
  if (hex) ++i;
  // A lone sign or "$" has no digits; without this test the empty rest would count as all digits.
  if (i == value.size()) return false;
  std::string_view digits = value.substr(i);
  return digits.find_first_not_of(hex ? "0123456789ABCDEF" : "0123456789") ==
         std::string_view::npos;
}

Lines ExplainRestrictValue(const OptionKey& option, std::string_view value, bool last) {
  RestrictValue number = ReadRestrictValue(value);
  Lines lines;
  if (number.ok) {
    lines.push_back("sets " + std::string(option.key) + " to " + LongToStr(number.value) + ": " +
                    std::string(option.meaning));
  } else {
    lines.push_back("the value " + Quoted(value) +
                    (IsOutOfRange(value) ? " is too large for a number (-2147483648 to "
                                           "2147483647; Numeric Format Incorrect at position "
                                         : " is no number (Numeric Format Incorrect at position ") +
                    LongToStr(number.position) + "): a run ends here");
  }
  AddValueNotes(lines, value, last);
  return lines;
}

Lines ExplainUnknownKey(const ConfigSetting& setting) {
  // The key still carries its "=", which is cut off here. Trailing blanks are trimmed only for the
  // search, so "PHONE =" can still be matched to PHONE= and also gets the note on the blank.
  std::string key_word = setting.key.substr(0, setting.key.size() - 1);
  std::string first = "no effect: " + Quoted(setting.key) + " is no key";
  if (const OptionKey* near = NearestOptionKey(TrimRight(key_word))) {
    first += " (did you mean " + std::string(near->key) + "?)";
  }
  Lines lines = {first};
  if (key_word.ends_with(' ')) lines.push_back("a blank before \"=\" is part of the key");
  return lines;
}

}  // namespace

const OptionKey* NearestOptionKey(std::string_view key_word) {
  constexpr size_t kWithin = 2;
  const OptionKey* nearest = nullptr;
  // Starting one above the limit lets distances 0 to 2 through and leaves null when no key is that
  // near. The strict comparison below keeps the earlier key on a tie.
  size_t nearest_distance = kWithin + 1;
  for (const OptionKey& option : OptionKeys()) {
    size_t distance = EditDistance(key_word, option.key.substr(0, option.key.size() - 1));
    if (distance < nearest_distance) {
      nearest = &option;
      nearest_distance = distance;
    }
  }
  return nearest;
}

std::vector<std::string> ExplainConfigLine(const ConfigFileLine& line, bool last) {
  if (line.comment) return {"a comment"};
  if (line.text.empty()) {
    return {last ? "no effect: the empty last line after the file's last line end"
                 : "no effect: an empty line"};
  }
  ConfigSetting setting = ReadConfigSetting(line.text);
  // An empty key means the line has no "="; a line that begins with "=" has the key "=" and is
  // told apart below.
  if (setting.key.empty()) {
    if (TrimLeft(line.text).starts_with(';')) {
      return {"no effect: no \"=\" in it, and no comment",
              "a comment has \";\" as its very first character"};
    }
    return {"no effect: no \"=\" in it"};
  }
  if (setting.key == "=") return {"no effect: no key before \"=\""};
  const OptionKey* option = FindOptionKey(setting.key);
  if (option == nullptr) return ExplainUnknownKey(setting);
  if (option->kind == OptionKind::kRestrictValue) {
    return ExplainRestrictValue(*option, setting.value, last);
  }
  return ExplainSwitch(*option, setting.value, last);
}

std::string SettingsWords(const RunState& state) {
  constexpr size_t kKeysOfEveryRun = 5;
  // Marks by table position which keys the options file names, so a key given twice still appears
  // once and in table order.
  std::vector<bool> named(OptionKeys().size(), false);
  for (const std::string& line : state.ConfigLines) {
    if (const OptionKey* option = FindOptionKey(ReadConfigSetting(line).key)) {
      // The subtraction gives an index only because `option` points into the array behind
      // OptionKeys().
      named[static_cast<size_t>(option - OptionKeys().data())] = true;
    }
  }
  std::string words;
  for (size_t i = 0; i < OptionKeys().size(); ++i) {
    // The first five keys are always told, so their place in the table matters; a later one
    // appears only if a line names it.
    if (i >= kKeysOfEveryRun && !named[i]) continue;
    const OptionKey& option = OptionKeys()[i];
    if (!words.empty()) words += ' ';
    words += option.key;
    words += option.kind == OptionKind::kRestrictValue ? LongToStr(state.RestrictThreshold)
                                                       : SwitchWord(state.*(option.flag));
  }
  return words;
}

std::vector<std::string> SettingsInForce(const RunState& state) {
  constexpr size_t kSettingWidth = 16;
  std::vector<std::string> lines;
  for (const OptionKey& option : OptionKeys()) {
    std::string setting = std::string(option.key);
    std::string meaning = std::string(option.meaning) + ": ";
    // The restrict key holds a number, so it is separated before a flag is read through the member
    // pointer.
    if (option.kind == OptionKind::kRestrictValue) {
      setting += LongToStr(state.RestrictThreshold);
      meaning += RestrictMeaning(state.RestrictThreshold, state.CheckPhones);
    } else {
      bool on = state.*(option.flag);
      setting += SwitchWord(on);
      meaning += on ? "on" : "off";
    }
    // Pads to 16 columns so the meanings line up: "BLANKS=NO" gets 7 blanks. The test keeps the
    // unsigned subtraction from wrapping on a longer setting.
    if (setting.size() < kSettingWidth) setting += std::string(kSettingWidth - setting.size(), ' ');
    lines.push_back(setting + meaning);
  }
  return lines;
}

}  // namespace tessivar
