// The fixed table that maps each colour-code character to a foreground and background colour
// of the 16-colour text palette (0 black, 1 blue, ... 7 light grey, 8 dark grey, ... 15 white).
#pragma once

#include <array>
#include <cstdint>

namespace tessivar {

struct ColourPair {
  uint8_t foreground;
  uint8_t background;
};

/// Entry k gives the colours that ^C followed by character k selects. Fixed, never changed.
extern const std::array<ColourPair, 256> ColourTable;

}  // namespace tessivar
