#include "platform/text/cp437.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cwchar>

namespace tessivar {

namespace {

// Unicode code points of the 256 glyphs. 0x01-0x1F and 0x7F are the IBM PC's pictures for the
// control bytes, which the screen shows like any other character; 0x00 shows as a blank.
// clang-format off
constexpr std::array<char32_t, 256> kCp437CodePoints = {
    // 0x00
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20-0x7E are ASCII; filled in by the table's builder below
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

std::string EncodeUtf8(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    bytes += static_cast<char>(0xC0 | (code_point >> 6));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    bytes += static_cast<char>(0xE0 | (code_point >> 12));
    bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return bytes;
}

std::array<std::string, 256> BuildUtf8Glyphs() {
  std::array<std::string, 256> glyphs;
  for (int c = 0; c < 256; ++c) {
    char32_t code_point = (c >= 0x20 && c <= 0x7E) ? static_cast<char32_t>(c) : kCp437CodePoints[c];
    glyphs[c] = EncodeUtf8(code_point);
  }
  return glyphs;
}

char32_t CodePointOf(unsigned char c) {
  return (c >= 0x20 && c <= 0x7E) ? static_cast<char32_t>(c) : kCp437CodePoints[c];
}

/// The length of the valid UTF-8 sequence of two to four bytes that starts at text[i], setting
/// `code_point`; 0 when none starts there (ASCII, a stray continuation byte, an overlong form, a
/// surrogate, beyond U+10FFFF, cut short).
size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t& code_point) {
  auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  unsigned char lead = byte(i);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return 0;
  code_point = value;
  return length;
}

}  // namespace

std::string HostTextToCp437(std::string_view text) {
  std::string cp437;
  for (size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    size_t length = Utf8SequenceAt(text, i, code_point);
    // A C1 control is no character of a name: its bytes stay, as in HostTextToUtf8.
    if (length == 0 || code_point <= 0x9F) {
      cp437 += text[i++];
      continue;
    }
    char byte = '?';
    // 0x00 is left out: its glyph is the blank, which is 0x20.
    for (int c = 1; c < 256; ++c) {
      if (CodePointOf(static_cast<unsigned char>(c)) == code_point) {
        byte = static_cast<char>(c);
        break;
      }
    }
    cp437 += byte;
    i += length;
  }
  return cp437;
}

std::string HostTextToUtf8(std::string_view text) {
  std::string utf8;
  for (size_t i = 0; i < text.size();) {
    char32_t code_point = 0;
    size_t length = Utf8SequenceAt(text, i, code_point);
    if (length > 0 && code_point > 0x9F) {
      utf8 += text.substr(i, length);
      i += length;
    } else {
      utf8 += Cp437ToUtf8(static_cast<unsigned char>(text[i++]));
    }
  }
  return utf8;
}

std::string Cp437TextToUtf8(std::string_view cp437) {
  std::string utf8;
  for (char c : cp437) utf8 += Cp437ToUtf8(static_cast<unsigned char>(c));
  return utf8;
}

const std::string& Cp437ToUtf8(unsigned char c) {
  static const std::array<std::string, 256> glyphs = BuildUtf8Glyphs();
  return glyphs[c];
}

GlyphTable LocaleGlyphs() {
  GlyphTable glyphs = AsciiGlyphs();
  bool single_byte = MB_CUR_MAX == 1;
  for (int c = 0x01; c < 256; ++c) {
    if (c >= 0x20 && c <= 0x7E) continue;
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    // wchar_t holds Unicode code points on the systems this builds for (__STDC_ISO_10646__ on
    // glibc; macOS and the BSDs alike).
    size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(kCp437CodePoints[c]), &state);
    if (length == static_cast<size_t>(-1) || length == 0) continue;
    bool control = false;
    for (size_t i = 0; i < length; ++i) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      control = control || b < 0x20 || b == 0x7F || (single_byte && b >= 0x80 && b <= 0x9F);
    }
    if (!control) glyphs[c] = std::string(bytes, length);
  }
  return glyphs;
}

const GlyphTable& AsciiGlyphs() {
  static const GlyphTable glyphs = [] {
    GlyphTable table;
    for (int c = 0; c < 256; ++c) {
      table[c] = c == 0 ? " " : c >= 0x20 && c <= 0x7E ? std::string(1, static_cast<char>(c)) : "?";
    }
    return table;
  }();
  return glyphs;
}

}  // namespace tessivar
