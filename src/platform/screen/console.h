// The console: the screen the program writes (screen.h) and the terminal output that shows it.
// The screen's operations change the model only; a flush draws on the terminal the cells that
// differ from what it shows, and the frame interval decides only when a flush is due. In text
// mode (not a terminal, or one that cannot place the cursor) nothing is drawn while the run goes
// on and the final screen is printed as text. Text written before the first clear goes out as
// plain lines in both modes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen/screen.h"
#include "platform/screen/terminal_device.h"
#include "platform/text/cp437.h"

namespace tessivar {

enum class ConsoleMode {
  kTerminal,  ///< draw the screen with ANSI sequences at each flush
  kText,      ///< write nothing during the run; print the final screen as text at the end
};

/// What reaches the user, and what the terminal is known to show.
struct TerminalOutput {
  ConsoleMode mode = ConsoleMode::kText;
  bool utf8 = true;  ///< glyphs as UTF-8; otherwise as `locale_glyphs` has them
  /// The glyphs in the character set of a locale that is not UTF-8 ('?' where it has none);
  /// null: ASCII alone, as in the C locale.
  std::shared_ptr<const GlyphTable> locale_glyphs;
  /// Text mode on a terminal that cannot place the cursor (TERM=dumb): the final screen goes out
  /// in the console's glyphs, not in UTF-8, as it is read there and then.
  bool text_on_terminal = false;
  bool colour = true;  ///< false under NO_COLOR: positions only, no colour sequences
  /// Receives every flushed block of bytes. Empty: output is discarded (tests of the model).
  std::function<void(std::string_view)> sink;
  std::string pending;  ///< bytes for the sink, gathered by one flush
  /// On a terminal, the least time between two flushes of FlushWhenDue; 0: every one is due. A
  /// run whose screen changes many thousand times a second would spend more on the terminal than
  /// on its work, while no eye follows more than a frame every 1/60 s: a count that changes a
  /// thousand times between two frames costs the terminal one change.
  int64_t frame_interval_ns = 0;
  int64_t last_flush_ns = 0;  ///< on the clock of Sys().realtime_ns

  /// The pieces of the screen's plain text sent, and the glyphs sent of the next one.
  size_t plain_sent = 0;
  size_t plain_glyphs_sent = 0;
  /// The terminal behind the output, whose size and input modes the console sees to (the real
  /// one for the program, one of their own for tests); null: they are left alone.
  const TerminalDevice* device = nullptr;
  /// Its size in cells as last told; 0: not told, taken to fit the screen. A terminal smaller
  /// than the screen would wrap and scroll it into garbage: the drawing is held, and the terminal
  /// shows one line saying what it needs.
  int terminal_width = 0;
  int terminal_height = 0;
  bool size_note_shown = false;  ///< while the drawing is held, that line is on the terminal
  /// Every cell is drawn again at the next frame, on an erased terminal (after a resize, or once
  /// others have used the terminal).
  bool repaint_due = false;
  bool input_seen_to = false;  ///< the first frame has switched the device's echo off, or not
  bool input_quiet = false;    ///< the device's echo and line mode are off until they are put back

  /// What the terminal shows, cell by cell: the clears it has had, the screen's revision it was
  /// last drawn at, and its cells (a cell of foreground -2: not known).
  int clears_shown = 0;
  uint64_t revision_shown = 0;
  std::array<Cell, kScreenRows * kScreenColumns> shown{};
  // Its cursor and colours, so that the renderer sends no sequence that changes nothing.
  int terminal_column = 0;  ///< 0: unknown
  int terminal_row = 0;
  int terminal_foreground = -2;  ///< -2: unknown
  int terminal_background = -2;
};

struct Console {
  Screen screen;
  TerminalOutput output;
};

/// True once the screen is drawn on a terminal: after the first clear, in terminal mode.
bool DrawsOnTerminal(const Console& console);
/// Takes the terminal's size, 0 for either when it is not told (taken to fit). While it is
/// smaller than 80x25 the drawing is held: the next frame erases the terminal and writes one line
/// at its top left saying it needs 80x25, and nothing more is drawn; once it fits again every
/// cell is drawn at the next frame. Held at the end of the run, the final screen is written as
/// the text output is, below that line.
void SetTerminalSize(Console& console, int columns, int rows);
/// The terminal was resized (SIGWINCH): its size again from the device, and every cell drawn
/// again at the next frame, the terminal having moved or cut what it showed.
void TerminalResized(Console& console);
/// True while the terminal is too small for the screen, so the drawing is held.
bool TerminalTooSmall(const Console& console);
/// Sends what is new: the plain text not yet sent; on a terminal the screen's changes since the
/// last flush and the cursor where the model has it. In one write.
void FlushConsole(Console& console);
/// FlushConsole when a new frame is due (FrameDue) or the screen is not drawn on a terminal;
/// otherwise the changes wait for a later flush. The screen model is current either way.
void FlushWhenDue(Console& console);
/// True on a terminal when a flush now would keep to the frame rate (always, without one);
/// false in text mode, where nothing is shown before the end.
bool FrameDue(const Console& console);
/// End of the run. Terminal: the last frame, attributes reset, the cursor where the model has
/// it, the device's input modes put back and what was typed discarded; a terminal too small
/// gets the final screen as ScreenText. Text mode: the final screen, if it was ever cleared, as
/// ScreenText. Flushes.
void FinishConsole(Console& console);

/// The bytes that CP437 byte `c` goes out as on this console: its glyph in UTF-8 or in the
/// locale's character set, never a control character.
const std::string& GlyphBytes(const Console& console, unsigned char c);
/// CP437 text as the console's character set sends it, each byte as GlyphBytes. For a line that
/// goes elsewhere than the screen (standard error).
std::string GlyphText(const Console& console, std::string_view cp437);

/// Gives the terminal back for a while (a stop, the end of an interrupted run): the frame that
/// was due, attributes reset, the cursor shown and put on the line below the screen (below the
/// line of a terminal too small), so the shell's prompt follows in its own colours; the device's
/// input modes put back and what was typed into the screen discarded. Nothing in text mode.
/// Flushes.
void RestoreTerminal(Console& console);
/// Paints the whole screen again on a terminal that others may have used meanwhile (after a
/// stop): cleared, every cell from the model, the cursor where the model has it; echo off again
/// if the run is in the terminal's foreground. Nothing in text mode. Flushes.
void RepaintTerminal(Console& console);
/// End of a run that a signal interrupted. Terminal: RestoreTerminal. Text mode, and a terminal
/// too small: the screen as it stood, if it was ever cleared, as ScreenText, then `line` (CP437)
/// and a line end. Flushes.
void FinishInterrupted(Console& console, std::string_view line);

/// After FinishConsole, before more text goes to the terminal that shows the screen (standard
/// error's lines, when it is that terminal): a line end when the run left the cursor inside a row
/// (after the numeric error line), so that the text starts on a line of its own below what the
/// screen has drawn. Nothing in text mode, where the screen's text ends with a line end, nor once
/// the terminal has been given back. Sends its bytes at once.
void StartTextBelowScreen(Console& console);

/// The screen as text: rows 1-25, each without trailing blanks, trailing empty rows left out,
/// glyphs in UTF-8 (in the console's glyphs when `text_on_terminal`), each row ended by LF.
std::string ScreenText(const Console& console);

}  // namespace tessivar
