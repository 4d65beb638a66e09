/*
 * Turns the argument list into one CommandLine value for the caller to switch on, and supplies the
 * usage and version texts. ReadCommandLine hands a leading --known to a reader of its own;
 * otherwise it gathers flags in one pass and then settles which of them wins. A refusal found on
 * the way returns at once through Refuse, which packs the argument and the reason into the same
 * type. Nothing here prints, touches a file or keeps state between calls.
 */
#include "driver/command_line.h"

#include <string>

#include "base/version.h"

namespace tessivar {

namespace {

/// The length of the UTF-8 sequence that starts at `text[at]`; 1 for a byte that starts none.
size_t CharacterLength(std::string_view text, size_t at) {
  // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and no
  // lead byte would be recognised.
  unsigned char lead = static_cast<unsigned char>(text[at]);
  // 0xE2 gives 3, while 0xC1 and the continuation bytes fall through to 1. A lead of 0xF5 or more
  // also gets 3 here, which the next line turns into 1.
  size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
  // The size test keeps the loop inside the view: 0xE2 as the last byte of the text counts as 1.
  if (lead >= 0xF5 || at + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k) {
    // A continuation byte has the form 10xxxxxx. A broken sequence counts its first byte alone, so
    // the caller goes on at the very next byte.
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The result holds its own copy of the argument. Record numbers gathered before the refusal are
// not carried over.
CommandLine Refuse(std::string_view argument, std::string why) {
  CommandLine command_line;
  command_line.action = CommandLineAction::kRefuse;
  command_line.refused = std::string(argument);
  command_line.refusal = std::move(why);
  return command_line;
}

/// A record number as --known takes it, "12" or "#12"; 0 for none.
int32_t KnownRecordNumber(std::string_view argument) {
  // One "#" is dropped, so "##12" still fails the digit test below.
  if (argument.starts_with('#')) argument.remove_prefix(1);
  if (argument.empty()) return 0;
  int64_t n = 0;
  for (char c : argument) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the argument is:
    // 2147483647 passes, 2147483648 gives 0.
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

/// tessivar --known N M ...: the record numbers after it, two or more, each once.
CommandLine ReadKnownNumbers(const std::vector<std::string_view>& numbers) {
  CommandLine command_line;
  command_line.action = CommandLineAction::kKnown;
  for (std::string_view argument : numbers) {
    int32_t n = KnownRecordNumber(argument);
    // "0" and "000" land here too, since 0 stands for no number.
    if (n == 0) {
      return Refuse(argument, "--known: " + QuotedArgument(argument) +
                                  " is no record number (the number the report shows after "
                                  "\"#\", from 1)");
    }
    // Values are compared, not spellings: "12" and "#012" are the same record given twice.
    for (int32_t earlier : command_line.known) {
      if (earlier == n) {
        return Refuse(argument, "--known: #" + std::to_string(n) + " is given twice");
      }
    }
    command_line.known.push_back(n);
  }
  // Checked last, so a lone bad number is refused for itself, not for the count. A bare --known
  // arrives here with an empty list.
  if (command_line.known.size() < 2) {
    return Refuse("--known",
                  "--known takes two record numbers or more, e.g. tessivar --known 12 47");
  }
  return command_line;
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string_view>& arguments) {
  if (!arguments.empty() && arguments[0] == "--known") {
    return ReadKnownNumbers(std::vector<std::string_view>(arguments.begin() + 1, arguments.end()));
  }
  // Flags are only noted in the loop, so the order of options does not matter and a bad argument
  // after --help still refuses the line.
  bool help = false;
  bool version = false;
  bool check = false;
  bool dry_run = false;
  bool options_ended = false;
  for (std::string_view argument : arguments) {
    // Tested before the option names: after "--", even --help or a second "--" is refused.
    if (options_ended) {
      return Refuse(argument, "unexpected argument " + QuotedArgument(argument) +
                                  " (tessivar takes no arguments but its options; see "
                                  "tessivar --help)");
    }
    if (argument == "-h" || argument == "--help" || argument == "/?") {
      help = true;
    } else if (argument == "--version") {
      version = true;
    } else if (argument == "--check") {
      check = true;
    } else if (argument == "--dry-run") {
      dry_run = true;
    } else if (argument == "--known") {
      // Reached when --known is not the first argument, as in "--check --known 1 2".
      return Refuse(argument, "--known goes with no other option (see tessivar --help)");
    } else if (argument == "--") {
      options_ended = true;
    } else {
      // Whatever else was meant, a run must not start: it would append to the restrict list.
      return Refuse(argument,
                    "unknown argument " + QuotedArgument(argument) + " (see tessivar --help)");
    }
  }
  CommandLine command_line;
  // Help and version are settled before the clash of --check and --dry-run, so all of them
  // together with --help print the usage.
  if (help) {
    command_line.action = CommandLineAction::kHelp;
  } else if (version) {
    command_line.action = CommandLineAction::kVersion;
  } else if (check && dry_run) {
    // A check runs nothing: a dry run asked for with it would silently not happen.
    return Refuse("--dry-run", "--check and --dry-run do not go together (see tessivar --help)");
  } else if (check) {
    command_line.action = CommandLineAction::kCheck;
  } else {
    // The action is still its default, kRun: no arguments, or "--" alone, end up here.
    command_line.dry_run = dry_run;
  }
  return command_line;
}

std::string UsageText() {
  // The literals join into one string across the #ifdef blocks, and both branches of the last
  // block carry the closing semicolon. ReadCommandLine does not use this text, so a new option has
  // to be added in both places.
  return "Usage: tessivar [--dry-run] [--]\n"
         "       tessivar --check\n"
         "       tessivar --known N M ...\n"
         "       tessivar --help | --version\n"
         "\n"
         "Finds duplicate accounts in the user file of a TAVU BBS. Run it in the BBS's\n"
         "main directory (the one holding SYSPATHS.CFG), or with that directory on PATH.\n"
         "It only reads SYSPATHS.CFG, USERFILE.DAT and its options file TESSIVAR.CFG\n"
         "(and TESSIVAR.OK with KNOWN=YES); it writes its report to TESSIVAR.TXT in the\n"
         "data directory and adds the phone numbers of restricted users to RESTRICT.CBV\n"
         "(and, with CSV=YES and LOG=YES, TESSIVAR.CSV and TESSIVAR.LOG).\n"
         "\n"
         "Options:\n"
         "      --check    read TESSIVAR.CFG as a run would, tell how each line is read\n"
         "                 and the settings in force; read nothing else, write nothing\n"
         "      --dry-run  the whole run, but RESTRICT.CBV is neither created nor\n"
         "                 changed: the report says who would be added to it\n"
         "      --known N M ...  records #N, #M, ... are known to be fine together: adds\n"
         "                 a line to TESSIVAR.OK, which runs with KNOWN=YES honour\n"
         "  -h, --help     show this help and exit (/? too)\n"
         "      --version  show the version and exit\n"
         "      --         end of the options\n"
         "\n"
         "Environment:\n"
#ifdef _WIN32
         "  TESSIVAR_DRIVES  the DOS drives that lie in a folder (as DOSBox mounts them),\n"
         "                   e.g. set TESSIVAR_DRIVES=C=D:\\DOSBOX\\C;D=E:\\BBSFILES\n"
         "                   or a DOS path, C:\\MYBBSF~2=D:\\DOSBOX\\C\\My BBS Files; a\n"
         "                   letter not mapped is that Windows drive (Z: has no default)\n"
#else
         "  TESSIVAR_DRIVES  where the DOS drives lie on this system, e.g.\n"
         "                   'C=/home/sysop/dosbbs;D=/mnt/cdrom' (Z: is / unless mapped),\n"
         "                   or a DOS path, 'C:\\MYBBSF~2=/home/sysop/My BBS Files'\n"
#endif
         "  TESSIVAR_REREAD  1, yes, true or on: read USERFILE.DAT on every scan, keep\n"
         "                   no copy (0, no, false, off or empty: off)\n"
         "  NO_COLOR         set and not empty: no colours on the terminal\n"
         "\n"
         "Exit status:\n"
         "  0  the run completed and the report was written (--check: a run would go on)\n"
         "  1  an input/output failure (the line printed names the file and the reason)\n"
         "  2  a bad command line (--known: also a number with no record)\n"
         "  3  the run could not be done as set up: a file missing, a bad RESTRICT=\n"
         "     value, every comparison switched off, an empty user file\n"
         "Every ending but 0 also writes one line on standard error that says why.\n"
         "\n"
#ifdef _WIN32
         "See README.txt beside tessivar.exe for the options file and the restrict rule.\n";
#else
         "See tessivar(1) for the options file and the restrict rule.\n";
#endif
}

// StartUp removes the last character to get the log's program name, so the text must end in
// exactly one line end.
std::string VersionText() {
  return "tessivar " + std::string(kVersion) + "\n";
}

std::string QuotedArgument(std::string_view argument) {
  constexpr size_t kShownCharacters = 60;
  size_t end = 0;
  // `shown` counts characters and `end` counts bytes: 60 two-byte characters make `end` 120.
  // CharacterLength returns at least 1 and never reaches past the text, so the loop ends and no
  // whole sequence is split.
  for (size_t shown = 0; end < argument.size() && shown < kShownCharacters; ++shown) {
    end += CharacterLength(argument, end);
  }
  // Bytes left over mark a cut: 60 characters are quoted whole, 61 show the first 60 and "...".
  return "'" + std::string(argument.substr(0, end)) + (end < argument.size() ? "...'" : "'");
}

}  // namespace tessivar
