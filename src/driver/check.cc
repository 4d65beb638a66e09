#include "driver/check.h"

#include <string>
#include <vector>

#include "base/run_end.h"
#include "console/writer.h"
#include "driver/run.h"
#include "options/explain.h"
#include "options/known.h"
#include "options/options.h"
#include "platform/text/cp437.h"

namespace tessivar {

namespace {

/// Host text (paths, which may hold CP437 bytes of the BBS's names) in the console's character
/// set, no byte as a control.
std::string HostText(const Console& console, std::string_view text) {
  if (console.output.utf8) return HostTextToUtf8(text);
  return GlyphText(console, HostTextToCp437(text));
}

/// What a run does with the file's lines, told line by line, then the settings in force. When a
/// line ends a run (a malformed RESTRICT= value), the lines after it are told as not read, and
/// that ending is thrown once every line is told.
void TellLines(RunState& state, Console& console, const OptionsFile& file,
               const std::function<void(std::string_view)>& out) {
  std::vector<ConfigFileLine> lines = CutConfigFile(file.bytes);
  int ended_at = 0;
  RunEnded ending{0, ""};
  for (const ConfigFileLine& line : lines) {
    std::string head = "line " + std::to_string(line.number) + ":";
    std::vector<std::string> how;
    if (ended_at != 0) {
      how = {"not read: a run ends at line " + std::to_string(ended_at)};
    } else {
      how = ExplainConfigLine(line, &line == &lines.back());
      try {
        ApplyConfigFileLine(state, console, line, file);
      } catch (RunEnded& ended) {
        ended_at = line.number;
        ending = std::move(ended);
      }
    }
    // The "line" after the file's last line end holds nothing and is no line of the file's.
    if (&line == &lines.back() && lines.size() > 1 && line.text.empty()) continue;
    std::string told = GlyphText(console, line.text.empty() ? head : head + " " + line.text);
    for (const std::string& part : how) {
      told += "\n" + std::string(head.size() + 1, ' ') + GlyphText(console, part);
    }
    out(told + "\n");
  }
  out(ended_at != 0 ? "\nSettings read before line " + std::to_string(ended_at) + ":\n"
                    : std::string("\nSettings in force:\n"));
  for (const std::string& setting : SettingsInForce(state)) {
    out("  " + GlyphText(console, setting) + "\n");
  }
  if (ended_at != 0) throw ending;
}

/// KNOWN=YES: TESSIVAR.OK as a run finds it, each line told with how a run reads it. Whether a
/// record exists or a fingerprint still holds only a run tells: no other file is read.
void TellKnownFile(RunState& state, RunResources& resources,
                   const std::function<void(std::string_view)>& out) {
  FoundFile found;
  if (!FindKnownFile(state, resources, found)) {
    out("\nTESSIVAR.OK is neither in the current directory nor along PATH: nothing is known\n");
    return;
  }
  bool utf8_mark = false;
  std::string bytes = ReadKnownBytes(state, resources, found, &utf8_mark);
  std::string where =
      found.dos_path == kKnownName ? "found in the current directory" : "found along PATH";
  out("\n" +
      HostText(resources.console, "TESSIVAR.OK is " + state.week.known.dos_path + " (" +
                                      state.week.known.host_path + "), " + where + ":") +
      "\n");
  if (utf8_mark) {
    out("it starts with a UTF-8 byte-order mark (as Notepad saves it), which a run skips\n");
  }
  std::vector<std::string> lines = CutKnownLines(bytes);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string head = "line " + std::to_string(i + 1) + ":";
    std::string told =
        GlyphText(resources.console, lines[i].empty() ? head : head + " " + lines[i]);
    for (const std::string& part : ExplainKnownLine(ReadKnownLine(lines[i]))) {
      told += "\n" + std::string(head.size() + 1, ' ') + GlyphText(resources.console, part);
    }
    out(told + "\n");
  }
  if (lines.empty()) out("(no lines: nothing is known)\n");
  out("Whether each record is there and each fingerprint still holds, a run tells on standard "
      "error.\n");
}

}  // namespace

std::function<void()> GatherPlainConsole(Console& console, std::string& shown,
                                         const std::function<void(std::string_view)>& out) {
  console.output.mode = ConsoleMode::kText;
  console.output.sink = [&shown](std::string_view bytes) { shown += bytes; };
  return [&console, &shown, out] {
    FlushConsole(console);
    if (!shown.empty() && !shown.ends_with('\n')) shown += '\n';
    out(shown);
    shown.clear();
  };
}

int CheckOptionsFile(const HostEnvironment& environment, RunState& state, RunResources& resources,
                     const std::function<void(std::string_view)>& tell) {
  bool told = false;
  auto out = [&](std::string_view text) {
    told = true;
    tell(text);
  };
  // What a run would show (the error line of an ending), gathered to be told where it belongs.
  std::string shown;
  std::function<void()> tell_shown = GatherPlainConsole(resources.console, shown, out);
  int exit_code = EndOfSteps(resources.console, state.error_lines, state.interrupted_by, [&] {
    SetUpHost(environment, state, resources);
    SetStartingOptions(state);
    OptionsFile file = ReadOptionsFile(state, resources);
    std::string where =
        file.found_as == "TESSIVAR.CFG" ? "found in the current directory" : "found along PATH";
    out(HostText(resources.console,
                 "TESSIVAR.CFG is " + OptionsFileName(file) + ", " + where + ":") +
        "\n");
    if (file.utf8_mark) {
      out("it starts with a UTF-8 byte-order mark (as Notepad saves it), which a run skips\n");
    }
    TellLines(state, resources.console, file, out);
    EndIfNothingToDo(state, resources.console, file);
    if (state.read_known) TellKnownFile(state, resources, out);
    out("\nA run would go on with these settings.\n");
  });
  if (exit_code != kExitCompleted) {
    if (exit_code == kExitNotAsSetUp)
      out(told ? "\nA run would end with:\n" : "A run would end with:\n");
    tell_shown();
  }
  return exit_code;
}

}  // namespace tessivar
