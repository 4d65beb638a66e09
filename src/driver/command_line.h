// The command line. A run takes no arguments; the few options a Linux tool is expected to have
// print and end without touching any file, and anything else is refused before the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

enum class CommandLineAction {
  kRun,      ///< no arguments: the run
  kHelp,     ///< -h or --help: the usage on standard output, exit code 0
  kVersion,  ///< --version: the version on standard output, exit code 0
  kRefuse,   ///< anything else: one line on standard error, exit code 2
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::kRun;
  std::string refused;  ///< with kRefuse: the first argument that is not an option of the program
};

/// Reads the arguments (the program's name left out). Any argument other than -h, --help and
/// --version refuses the whole line; of the options, help wins over version.
CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments);

/// The usage text of --help, ending with a line end.
std::string UsageText();
/// The text of --version, e.g. "tessivar 1.01\n".
std::string VersionText();
/// The line for a refused argument, without "tessivar: " and line end, e.g. "unknown argument
/// '-x' (tessivar takes none; see tessivar --help)".
std::string RefusalText(const CommandLine& command_line);

}  // namespace tessivar
