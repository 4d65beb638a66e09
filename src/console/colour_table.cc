/*
 * Builds the 256-entry table that turns a colour code into its foreground and background pair.
 * MakeColourTable is evaluated during compilation: it fills the whole table with a default, then
 * copies the two literal lists over their own code ranges. Codes 0 to 255 therefore all have a
 * defined pair.
 */
#include "console/colour_table.h"

#include <cstddef>

namespace tessivar {

namespace {

// The entries given one by one, as foreground/background: codes 0-96 and 192-210. Every other
// code is white on black.
// clang-format off
constexpr ColourPair kCodes0To96[97] = {
    // 0-15
    {0, 0}, {0, 0}, {0, 0}, {0, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 0},
    {0, 0}, {0, 0}, {0, 0}, {0, 4}, {0, 0}, {0, 0}, {4, 6}, {0, 5},
    // 16-31
    {4, 7}, {4, 2}, {4, 4}, {4, 1}, {0, 6}, {0, 3}, {0, 2}, {4, 5},
    {4, 7}, {4, 6}, {0, 0}, {0, 7}, {4, 1}, {4, 4}, {4, 1}, {4, 6},
    // 32-47
    {4, 3}, {0, 7}, {4, 7}, {0, 0}, {0, 0}, {0, 0}, {15, 4}, {0, 1},
    {4, 7}, {4, 1}, {0, 0}, {0, 0}, {0, 0}, {8, 0}, {4, 7}, {4, 7},
    // 48-63
    {7, 0}, {11, 0}, {14, 0}, {5, 0}, {15, 1}, {10, 0}, {12, 0}, {9, 0},
    {6, 0}, {3, 0}, {7, 0}, {11, 0}, {14, 0}, {5, 0}, {15, 1}, {10, 0},
    // 64-79
    {12, 0}, {2, 0}, {13, 0}, {15, 4}, {14, 4}, {11, 4}, {7, 4}, {9, 2},
    {12, 6}, {9, 6}, {14, 1}, {11, 1}, {7, 1}, {15, 5}, {0, 3}, {0, 7},
    // 80-95
    {4, 7}, {1, 7}, {15, 7}, {12, 7}, {9, 7}, {15, 0}, {0, 4}, {0, 1},
    {0, 5}, {15, 2}, {15, 3}, {8, 0}, {12, 0}, {10, 0}, {14, 0}, {9, 0},
    // 96
    {13, 0},
};

// Index 0 stands for code 192, so code 204 is at index 12, {15, 4}.
constexpr ColourPair kCodes192To210[19] = {
    // 192-207
    {15, 0}, {8, 0}, {12, 0}, {10, 0}, {14, 0}, {9, 0}, {13, 0}, {11, 0},
    {15, 0}, {15, 0}, {15, 0}, {15, 0}, {15, 4}, {15, 2}, {15, 6}, {15, 1},
    // 208-210
    {15, 5}, {15, 3}, {15, 7},
};
// clang-format on

constexpr std::array<ColourPair, 256> MakeColourTable() {
  std::array<ColourPair, 256> table{};
  // This fill must come before the copies, which overwrite it; codes 97-191 and 211-255 keep it.
  for (ColourPair& entry : table) entry = ColourPair{15, 0};
  for (size_t code = 0; code < 97; ++code) table[code] = kCodes0To96[code];
  // The bound is inclusive: code 210 reads index 18, the last of 19. Reading past the list would
  // stop compilation, since the table is constexpr.
  for (size_t code = 192; code <= 210; ++code) table[code] = kCodes192To210[code - 192];
  return table;
}

}  // namespace

// Constant data, complete before the program's first write.
constexpr std::array<ColourPair, 256> ColourTable = MakeColourTable();

}  // namespace tessivar
