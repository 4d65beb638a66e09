// The command line. A run takes no arguments but its options; the few options a Linux tool is
// expected to have print and end without touching any file, and anything else is refused before
// the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

enum class CommandLineAction {
  kRun,      ///< no arguments (or a lone "--"): the run; with --dry-run, one that leaves the
             ///< restrict list as it is
  kHelp,     ///< -h, --help or /?: the usage on standard output, exit code 0
  kVersion,  ///< --version: the version on standard output, exit code 0
  kCheck,    ///< --check: the options file as a run reads it, nothing else read or written
  kKnown,    ///< --known N M ...: a line for TESSIVAR.OK that those records are known
  kRefuse,   ///< anything else: one line on standard error, exit code 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  bool dry_run = false;        ///< with kRun: --dry-run
  std::vector<int32_t> known;  ///< with kKnown: the record numbers, as given
  std::string refused;         ///< with kRefuse: the first argument refused, as given
  std::string refusal;         ///< with kRefuse: the line that says why, without "tessivar: "
};

/// Reads the arguments (the program's name left out). -h, --help, /?, --version, --check and
/// --dry-run are options; "--" ends them, and any argument after it is refused as any unknown one
/// is. --known takes every argument after it as a record number ("12" or "#12"), two or more, and
/// goes with no other option. Of the options, help wins over version, and version over --check and
/// --dry-run; --check and --dry-run together are refused. Any other argument refuses the whole
/// line.
CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments);

/// The usage text of --help, ending with a line end: every option and every environment
/// variable.
std::string UsageText();
/// The text of --version, e.g. "tessivar 1.01\n".
std::string VersionText();
/// An argument (or a variable's value) as a line about it quotes it: in single quotes, cut after
/// its 60th character (a UTF-8 sequence counts as one), "..." then marking the cut.
std::string QuotedArgument(std::string_view argument);

}  // namespace tessivar
