// Code page 437 glyphs as Unicode, for the terminal and the text dump of the screen.
#pragma once

#include <string>

namespace tessivar {

/// The UTF-8 bytes of the glyph that CP437 byte `c` shows: 0x00 a blank, 0x01-0x1F and 0x7F the
/// IBM PC glyphs, 0x20-0x7E ASCII, 0x80-0xFF as Unicode publishes code page 437.
const std::string& Cp437ToUtf8(unsigned char c);
/// The byte sent to a terminal whose character set is not UTF-8: the byte itself, with the control
/// ranges 0x00-0x1F, 0x7F and 0x80-0x9F (the C1 controls of 8-bit terminals) replaced by '.'.
unsigned char Cp437ForLegacyTerminal(unsigned char c);

}  // namespace tessivar
