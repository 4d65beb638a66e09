#include "driver/command_line.h"

namespace tessivar {

CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments) {
  CommandLine command_line;
  bool help = false;
  bool version = false;
  for (std::string_view argument : arguments) {
    if (argument == "-h" || argument == "--help") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else {
      // Whatever else was meant, a run must not start: it would append to the restrict list.
      command_line.action = CommandLineAction::kRefuse;
      command_line.refused = std::string(argument);
      return command_line;
    }
  }
  if (help) {
    command_line.action = CommandLineAction::kHelp;
  } else if (version) {
    command_line.action = CommandLineAction::kVersion;
  }
  return command_line;
}

std::string UsageText() {
  return "Usage: tessivar [--help | --version]\n"
         "\n"
         "Finds duplicate accounts in the user file of a TAVU BBS. Run it with no\n"
         "arguments in the BBS's main directory (the one holding SYSPATHS.CFG), or with\n"
         "that directory on PATH. It only reads SYSPATHS.CFG, USERFILE.DAT and its\n"
         "options file TESSIVAR.CFG; it writes its report to TESSIVAR.TXT in the data\n"
         "directory and adds the phone numbers of restricted users to RESTRICT.CBV.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "\n"
         "Environment:\n"
         "  TESSIVAR_DRIVES  where the DOS drives lie on this system, e.g.\n"
         "                   'C=/home/sysop/dosbbs;D=/mnt/cdrom' (Z: is / unless mapped)\n"
         "  NO_COLOR         set and not empty: no colours on the terminal\n"
         "\n"
         "Exit status:\n"
         "  0  the run completed and the report was written\n"
         "  1  an input/output failure (the line printed names the file and the reason)\n"
         "  2  a bad command line\n"
         "  3  the run could not be done as set up: a file missing, a bad RESTRICT=\n"
         "     value, every comparison switched off, an empty user file\n"
         "\n"
         "See tessivar(1) for the options file and the restrict rule.\n";
}

std::string VersionText() {
  return std::string("tessivar ") + TESSIVAR_VERSION + "\n";
}

std::string RefusalText(const CommandLine& command_line) {
  return "unknown argument '" + command_line.refused +
         "' (tessivar takes none; see tessivar --help)";
}

}  // namespace tessivar
