/*
 * Reads the console's screen model for tests and checks that a rendered byte stream reproduces it.
 * Test bytes are gathered by the sink that TerminalConsole installs. ReplayTerminal then feeds a
 * stream to a Replayer, which interprets it byte by byte and changes one TerminalReplay: its
 * cells, cursor, colours and fault list. Faults do not stop the replay; they pile up and make the
 * final comparison fail. Compare sets that state beside the model cell by cell, so the stream has
 * to be replayed with the same character set that the console used to send it.
 */
#include "support/terminal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/text/cp437.h"

namespace tessivar::testing {

std::string ScreenRow(const Console& console, int row) {
  std::string text;
  text.reserve(kScreenColumns);
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(CellAt(console, column, row).glyph);
  }
  return text;
}

const Cell& CellAt(const Console& console, int column, int row) {
  // Rows and columns count from 1, the array from 0, row after row: column 80 of row 25 is 24 * 80
  // + 79 = 1999, the last cell. The caller keeps both numbers in range; nothing is checked here.
  return console.screen.cells[static_cast<size_t>((row - 1) * kScreenColumns + (column - 1))];
}

std::string RowText(const Console& console, int row) {
  std::string text = ScreenRow(console, row);
  // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and "" comes back.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

::testing::AssertionResult ColoursAre(const Console& console, int row, int from, int to,
                                      int foreground, int background) {
  // Stops at the first cell that differs, so the message names the leftmost one. A range with
  // `from` beyond `to` holds no cell and succeeds.
  for (int column = from; column <= to; ++column) {
    const Cell& cell = CellAt(console, column, row);
    if (cell.foreground != foreground || cell.background != background) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << column << " is " << int(cell.foreground) << "/"
             << int(cell.background) << ", not " << foreground << "/" << background;
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult CursorAt(const Console& console, int column, int row) {
  if (CursorColumn(console.screen) == column && CursorRow(console.screen) == row) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "cursor at column " << CursorColumn(console.screen)
                                       << ", row " << CursorRow(console.screen);
}

::testing::AssertionResult CurrentColoursAre(const Console& console, int foreground,
                                             int background) {
  if (console.screen.foreground == foreground && console.screen.background == background) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "current colours " << int(console.screen.foreground)
                                       << "/" << int(console.screen.background);
}

TerminalConsole::TerminalConsole(bool utf8, bool colour) {
  console.output.mode = ConsoleMode::kTerminal;
  console.output.utf8 = utf8;
  console.output.colour = colour;
  // The sink holds the address of this object, which therefore has to stay where it was made for
  // as long as the console may flush.
  console.output.sink = [this](std::string_view bytes) {
    stream.append(bytes);
    ++flushes;
  };
}

void TestTerminal::Reset() {
  columns = kScreenColumns;
  rows = kScreenRows;
  foreground = true;
  input_calls.clear();
}

// The functions read the static members at each call, so a test can change the size or the
// foreground state after the device has been handed to a console.
const TerminalDevice TestTerminal::device = {
    [](int& at_columns, int& at_rows) {
      at_columns = columns;
      at_rows = rows;
      return true;
    },
    [] { return foreground; },
    [] {
      input_calls += "quiet ";
      return true;
    },
    [] { input_calls += "restore "; },
};

const TerminalReplay::Cell& TerminalReplay::At(int at_column, int at_row) const {
  return cells[(at_row - 1) * kScreenColumns + (at_column - 1)];
}

namespace {

// The palette order of ANSI and DOS differ in red and blue; the swap is its own inverse.
constexpr int kDosColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Hex(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// An empty field counts as 0 but clears `well_formed`: "1;;2" gives 1, 0, 2 and is malformed, and
// so is "". Sequence lets only digits and semicolons through, which std::stoi relies on here.
std::vector<int> Parameters(const std::string& text, bool& well_formed) {
  std::vector<int> values;
  std::string field;
  well_formed = true;
  // Runs one step past the last character, so that the end of the text closes the last field as a
  // semicolon would.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      if (field.empty()) well_formed = false;
      values.push_back(field.empty() ? 0 : std::stoi(field));
      field.clear();
    } else {
      field += text[i];
    }
  }
  return values;
}

class Replayer {
 public:
  Replayer(TerminalReplay& replay, bool utf8) : replay_(replay), utf8_(utf8) {}

  void Run(std::string_view stream) {
    size_t i = 0;
    while (i < stream.size()) {
      unsigned char b = static_cast<unsigned char>(stream[i]);
      if (b == 0x1B) {
        // Sequence and Glyph return the index of the next byte to read, always beyond the one
        // given, so the loop ends even on a faulty stream.
        i = Sequence(stream, i);
      } else if (b == '\r' && replay_.erased && stream.substr(i, 2) == "\r\n") {
        // The pair is taken whole, ahead of the line feed branch, which would record a fault after
        // an erase. Before the first erase a CR falls through to the raw control bytes.
        LeaveScreen();
        i += 2;
      } else if (b == '\n') {
        if (replay_.erased) Fault("line feed after the clear");
        replay_.plain += '\n';
        ++i;
      } else if (b < 0x20 || b == 0x7F) {
        Fault("raw control byte " + Hex(b));
        ++i;
      } else {
        i = Glyph(stream, i);
      }
    }
  }

 private:
  void Fault(const std::string& what) { replay_.faults.push_back(what); }

  /// CR LF once the screen is drawn: only from column 1 of row 25, the way the renderer leaves
  /// the screen to the shell (the terminal scrolls one row).
  void LeaveScreen() {
    if (replay_.row != kScreenRows || replay_.column != 1) {
      Fault("CR LF elsewhere than at column 1 of row 25");
      return;
    }
    // Rows 2 to 25 move up to rows 1 to 24. The ranges overlap, but a forward copy is right
    // because the destination starts before the source.
    std::copy(replay_.cells.begin() + kScreenColumns, replay_.cells.end(), replay_.cells.begin());
    for (int column = 1; column <= kScreenColumns; ++column) {
      replay_.cells[(kScreenRows - 1) * kScreenColumns + (column - 1)] =
          TerminalReplay::Cell{" ", replay_.foreground, replay_.background};
    }
    replay_.left_screen = true;
    // The shell has the terminal now: where its cursor goes and which colours it sets are
    // unknown to whatever comes after.
    replay_.row = 0;
    // Place 0 makes Glyph record a fault until a CUP sets the cursor again, and the colour -2 lets
    // the next SGR count as a change.
    replay_.column = 0;
    replay_.foreground = -2;
    replay_.background = -2;
  }

  size_t Sequence(std::string_view stream, size_t start) {
    if (start + 1 >= stream.size() || stream[start + 1] != '[') {
      // Only the ESC is skipped; the byte after it is read afresh by Run.
      Fault("ESC that starts no CSI sequence");
      return start + 1;
    }
    // Matched before the scan below, which takes only digits and semicolons and would see the
    // question mark as the final byte.
    if (stream.substr(start + 2, 4) == "?25h") {
      replay_.sequences.push_back("[?25h");  // the cursor shown
      return start + 6;
    }
    size_t end = start + 2;
    while (end < stream.size() &&
           (isdigit(static_cast<unsigned char>(stream[end])) || stream[end] == ';')) {
      ++end;
    }
    if (end >= stream.size()) {
      Fault("unfinished CSI sequence");
      return end;
    }
    // For ESC[12;40H at index 0, `end` is 7: the parameters are "12;40", the final byte is H, and
    // reading goes on at 8.
    std::string parameters(stream.substr(start + 2, end - start - 2));
    char final_byte = stream[end];
    // Recorded before it is carried out, so a sequence that turns out to be faulty is listed too.
    replay_.sequences.push_back("[" + parameters + final_byte);
    switch (final_byte) {
      case 'H':
        CursorPosition(parameters);
        break;
      case 'J':
        EraseDisplay(parameters);
        break;
      case 'm':
        SelectGraphicRendition(parameters);
        break;
      default:
        Fault("unknown sequence ESC[" + parameters + final_byte);
    }
    return end + 1;
  }

  void CursorPosition(const std::string& parameters) {
    int row = 1;
    int column = 1;
    if (!parameters.empty()) {
      bool well_formed = false;
      std::vector<int> values = Parameters(parameters, well_formed);
      if (!well_formed || values.size() != 2) {
        Fault("malformed CUP ESC[" + parameters + "H");
        return;
      }
      row = values[0];
      column = values[1];
    }
    // Keeps the cursor within the cells, since Glyph and LeaveScreen index by it without a check
    // of their own.
    if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
      Fault("CUP off the screen ESC[" + parameters + "H");
      return;
    }
    if (row == replay_.row && column == replay_.column) {
      Fault("CUP to where the cursor is ESC[" + parameters + "H");
    }
    replay_.row = row;
    replay_.column = column;
  }

  void EraseDisplay(const std::string& parameters) {
    if (parameters != "2") {
      Fault("unexpected ESC[" + parameters + "J");
      return;
    }
    // The erase paints in the current background, as xterm does.
    for (TerminalReplay::Cell& cell : replay_.cells) {
      cell = TerminalReplay::Cell{" ", replay_.foreground, replay_.background};
    }
    replay_.erased = true;
  }

  void SelectGraphicRendition(const std::string& parameters) {
    bool well_formed = false;
    std::vector<int> values = Parameters(parameters, well_formed);
    if (!well_formed) {
      Fault("malformed SGR ESC[" + parameters + "m");
      return;
    }
    // Parameters take effect one after another, each judged on its own. ESC[0;37;44m first sets
    // both startup colours, then foreground kDosColour[7] = 7, then background kDosColour[4] = 1.
    for (int value : values) {
      int foreground = replay_.foreground;
      int background = replay_.background;
      if (value == 0) {
        foreground = background = kStartupColour;
      } else if (value >= 30 && value <= 37) {
        foreground = kDosColour[value - 30];
      } else if (value >= 90 && value <= 97) {
        // The bright colours lie 8 above the plain ones: 91 gives kDosColour[1] + 8 = 12.
        foreground = kDosColour[value - 90] + 8;
      } else if (value == 39) {
        foreground = kStartupColour;
      } else if (value >= 40 && value <= 47) {
        background = kDosColour[value - 40];
      } else if (value == 49) {
        background = kStartupColour;
      } else {
        Fault("unexpected SGR parameter " + std::to_string(value));
        continue;
      }
      // Compared for each parameter, so a sequence is at fault when one of its parameters repeats
      // the current colours, even if another changes them.
      if (foreground == replay_.foreground && background == replay_.background) {
        Fault("SGR that changes nothing ESC[" + parameters + "m");
      }
      replay_.foreground = foreground;
      replay_.background = background;
    }
  }

  size_t Glyph(std::string_view stream, size_t start) {
    unsigned char lead = static_cast<unsigned char>(stream[start]);
    size_t length = 1;
    if (utf8_) {
      // Built up only for the C1 check below; the cell keeps the bytes as sent. E2 95 90 goes from
      // 2 to 0x95 to 0x2550.
      char32_t code_point = lead;
      if (lead >= 0xC0 && lead < 0xE0) {
        length = 2;
        code_point = lead & 0x1F;
      } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        code_point = lead & 0x0F;
      } else if (lead >= 0x80) {
        Fault("invalid UTF-8 lead byte " + Hex(lead));
        return start + 1;
      }
      if (start + length > stream.size()) {
        Fault("cut UTF-8 sequence");
        return stream.size();
      }
      for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(stream[start + k]);
        if ((next & 0xC0) != 0x80) {
          Fault("invalid UTF-8 continuation " + Hex(next));
          // Skips the lead byte alone, so that the byte that broke the sequence, perhaps an ESC,
          // is still interpreted.
          return start + 1;
        }
        code_point = (code_point << 6) | (next & 0x3F);
      }
      if (code_point >= 0x80 && code_point <= 0x9F) Fault("C1 control in UTF-8");
    } else if (lead >= 0x80 && lead <= 0x9F) {
      Fault("C1 control byte " + Hex(lead));
    }
    std::string glyph(stream.substr(start, length));
    // Text before the first erase has no known place on the screen, so it goes to `plain` and
    // moves no cursor.
    if (!replay_.erased) {
      replay_.plain += glyph;
    } else if (replay_.column == 0 || replay_.row == 0) {
      Fault("glyph at an unknown cursor place");
    } else if (replay_.column > kScreenColumns) {
      // The cursor stays at 81 instead of wrapping, so further glyphs are faults as well until a
      // CUP moves it.
      Fault("glyph past column 80 on row " + std::to_string(replay_.row));
    } else {
      replay_.cells[(replay_.row - 1) * kScreenColumns + (replay_.column - 1)] =
          TerminalReplay::Cell{glyph, replay_.foreground, replay_.background};
      ++replay_.column;
    }
    return start + length;
  }

  TerminalReplay& replay_;
  bool utf8_;
};

}  // namespace

TerminalReplay ReplayTerminal(std::string_view stream, bool utf8) {
  TerminalReplay replay;
  Replayer(replay, utf8).Run(stream);
  return replay;
}

namespace {

/// The differences of the replayed terminal from the model: glyphs, and unless `glyphs_alone`
/// the colours and the cursor.
::testing::AssertionResult Compare(const TerminalReplay& replay, const Console& console,
                                   bool glyphs_alone) {
  std::ostringstream failures;
  for (const std::string& fault : replay.faults) failures << "\n  stream: " << fault;
  if (!replay.erased) failures << "\n  the terminal was never cleared";
  int differences = 0;
  // Both loops stop after five differing cells, which keeps the message short when a whole screen
  // is off. Stream faults are listed without such a limit.
  for (int row = 1; row <= kScreenRows && differences < 5; ++row) {
    for (int column = 1; column <= kScreenColumns && differences < 5; ++column) {
      const Cell& cell = CellAt(console, column, row);
      const TerminalReplay::Cell& shown = replay.At(column, row);
      const std::string& glyph = GlyphBytes(console, cell.glyph);
      bool colours_differ =
          !glyphs_alone && console.output.colour &&
          (shown.foreground != cell.foreground || shown.background != cell.background);
      if (shown.glyph != glyph || colours_differ) {
        ++differences;
        failures << "\n  row " << row << " column " << column << ": terminal shows \""
                 << shown.glyph << "\" " << shown.foreground << "/" << shown.background
                 << ", model has \"" << glyph << "\" " << int(cell.foreground) << "/"
                 << int(cell.background);
      }
    }
  }
  // The model's raw cursor fields are compared, so after a glyph in column 80 the model too must
  // hold column 81 to match.
  if (!glyphs_alone &&
      (replay.column != console.screen.column || replay.row != console.screen.row)) {
    failures << "\n  terminal cursor at column " << replay.column << ", row " << replay.row
             << "; model at column " << console.screen.column << ", row " << console.screen.row;
  }
  std::string text = failures.str();
  // Each problem found above has written some text, so empty text means that the terminal and the
  // model agree.
  if (text.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text;
}

}  // namespace

::testing::AssertionResult ShowsModel(const TerminalReplay& replay, const Console& console) {
  return Compare(replay, console, false);
}

::testing::AssertionResult ShowsGlyphsOf(const TerminalReplay& replay, const Console& console) {
  return Compare(replay, console, true);
}

}  // namespace tessivar::testing
