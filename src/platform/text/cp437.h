// Code page 437 glyphs as Unicode, for the terminal and the text dump of the screen.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tessivar {

/// The UTF-8 bytes of the glyph that CP437 byte `c` shows: 0x00 a blank, 0x01-0x1F and 0x7F the
/// IBM PC glyphs, 0x20-0x7E ASCII, 0x80-0xFF as Unicode publishes code page 437.
const std::string& Cp437ToUtf8(unsigned char c);
/// CP437 text as its glyphs in UTF-8 (Cp437ToUtf8 of each byte): for text from the BBS's files on
/// standard error, shown as the screen shows it, no byte as a control.
std::string Cp437TextToUtf8(std::string_view cp437);
/// The bytes that each of the 256 CP437 glyphs goes out as in some character set.
using GlyphTable = std::array<std::string, 256>;

/// The glyphs in the character set of the C library's current LC_CTYPE locale (as set by
/// setlocale): each glyph's Unicode character as that set writes it, and '?' where the set has
/// no such character or where its bytes would hold a control character (C0, DEL, and in a
/// single-byte set the C1 range 0x80-0x9F), so that no glyph can drive the terminal. 0x00 is a
/// blank and 0x20-0x7E are ASCII in every set.
GlyphTable LocaleGlyphs();
/// The glyphs for a terminal that knows only ASCII, as in the C locale: every glyph outside
/// 0x20-0x7E as '?' (0x00 a blank).
const GlyphTable& AsciiGlyphs();

// Host names (directories, the drive table, arguments) are UTF-8 as the sysop typed them, while
// a DOS path mixes them with CP437 bytes from the BBS's files. A valid UTF-8 sequence of two to
// four bytes is taken for a host character; every other byte is CP437. (CP437 text forms such a
// sequence only where a box-drawing glyph stands before an accented letter, which no DOS name
// does.)

/// For the CP437 screen: each host character as its CP437 byte, '?' where CP437 has none; every
/// other byte as it is.
std::string HostTextToCp437(std::string_view text);
/// For standard error and plain lines in a UTF-8 locale: each host character as it is, every
/// other byte as its CP437 glyph in UTF-8, so no byte reaches the terminal as a control (the C1
/// controls U+0080-U+009F, valid UTF-8 though they are, go as the glyphs of their bytes too).
std::string HostTextToUtf8(std::string_view text);

}  // namespace tessivar
