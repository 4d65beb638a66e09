// The colour-coded writer and the status screen's elements on the screen model, drawn on a
// terminal. The input is a list of operations, each with its own bytes; after each the cursor
// must be on the screen and the writer's promises kept, and at the end a strict terminal that
// replays the stream must show exactly the model.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/run_end.h"
#include "console/status_screen.h"
#include "console/writer.h"
#include "fuzz/fuzz_check.h"
#include "platform/text/cp437.h"
#include "state/records.h"
#include "support/terminal.h"
#include "util/strings.h"

namespace tessivar::fuzz {
namespace {

/// Takes bytes off the front of the input.
struct Input {
  std::string_view rest;

  bool empty() const { return rest.empty(); }
  uint8_t Byte() {
    if (rest.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(rest[0]);
    rest.remove_prefix(1);
    return b;
  }
  int16_t Int16() { return static_cast<int16_t>(Byte() | (Byte() << 8)); }
  int32_t Int32() { return static_cast<int32_t>(Int16() & 0xFFFF) | (Int16() << 16); }
  /// A text of 0-255 bytes, its length first.
  std::string_view Text() { return Bytes(Byte()); }
  std::string_view Bytes(size_t count) {
    std::string_view taken = rest.substr(0, count);
    rest.remove_prefix(taken.size());
    return taken;
  }
};

void CheckLightGrey(const Console& console, std::string_view after) {
  Check(console.screen.foreground == 7 && console.screen.background == 0,
        std::string("colours other than light grey on black after ") + std::string(after));
}

}  // namespace
}  // namespace tessivar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessivar;
  using namespace tessivar::fuzz;
  Input input{std::string_view(reinterpret_cast<const char*>(data), size)};
  uint8_t flags = input.Byte();

  Console console;
  std::string stream;
  console.output.mode = ConsoleMode::kTerminal;
  console.output.utf8 = (flags & 1) == 0;
  console.output.colour = (flags & 2) == 0;
  console.output.sink = [&stream](std::string_view flushed) { stream.append(flushed); };
  // Plain lines may come before the screen is first drawn, as a missing SYSPATHS.CFG gives.
  if (flags & 4) WritePlainLine(console.screen, input.Text());
  DrawFrame(console);

  while (!input.empty()) {
    uint8_t operation = input.Byte() % 7;
    int column = console.screen.column;
    int row = console.screen.row;
    switch (operation) {
      case 0:
        WriteCoded(console, input.Text());
        break;
      case 1:
        WriteCodedLine(console, input.Text());
        CheckLightGrey(console, "WriteCodedLine");
        break;
      case 2: {
        int16_t at_row = input.Int16();
        int16_t at_column = input.Int16();
        WriteCodedAt(console, at_row, at_column, input.Text());
        CheckLightGrey(console, "WriteCodedAt");
        Check(console.screen.column == column && console.screen.row == row,
              "WriteCodedAt did not put the cursor back");
        break;
      }
      case 3: {
        // The error line from row 12, column 1, for a message of plain bytes; the cursor ends at
        // the start of the row after it. A host character of several UTF-8 bytes takes one cell.
        std::string_view message = input.Text();
        ShowIoErrorLine(console, message);
        int length = 11 + static_cast<int>(HostTextToCp437(message).size());
        Check(console.screen.column == 1 && console.screen.row == 12 + length / kScreenColumns + 1,
              "the cursor is not at the start of the row after the error line");
        break;
      }
      case 4: {
        UserRec user;
        std::memset(&user, ' ', sizeof user);
        std::string_view record = input.Bytes(sizeof user);
        std::memcpy(&user, record.data(), record.size());
        ShowUserBlock(console, input.Int32(), FieldText(user.Handle, sizeof user.Handle),
                      FieldText(user.RealName, sizeof user.RealName),
                      FieldText(user.Phone1, sizeof user.Phone1),
                      FieldText(user.Phone2, sizeof user.Phone2), PasswordMask(user));
        Check(console.screen.column == column && console.screen.row == row,
              "the user block moved the cursor");
        break;
      }
      case 5: {
        int32_t count = (input.Int32() & 0x7FFFFFFF) | 1;
        int32_t current = 1 + (input.Int32() & 0x7FFFFFFF) % count;
        ShowTotalProcessed(console, current, count);
        ShowDuplicatesFound(console, input.Int32());
        Check(console.screen.column == 26 && console.screen.row == 11,
              "the cursor does not rest under the percentage's decimal point");
        Check(console.screen.foreground == 13 && console.screen.background == 0,
              "the colours are not light magenta after the match count");
        break;
      }
      case 6: {
        // The closing line with any totals and path never reaches column 80, which would wrap.
        RunTotals totals{input.Int32() & 0x7FFFFFFF, input.Int32() & 0x7FFFFFFF,
                         input.Int32() & 0x7FFFFFFF};
        ShowClosingLine(console, totals, input.Text());
        Check(console.screen.column == 1 && console.screen.row == 14,
              "the closing line ran past column 79");
        CheckLightGrey(console, "the closing line");
        break;
      }
    }
    CheckCursor(console);
  }
  FinishConsole(console);
  CheckCursor(console);
  Check(tessivar::testing::ShowsModel(
            tessivar::testing::ReplayTerminal(stream, console.output.utf8), console),
        "the terminal does not show the model");
  return 0;
}
