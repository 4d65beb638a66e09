// The program as its main function runs it, from the command line to the exit code, so that a
// test can run it in a process of its own without starting the built binary.
#pragma once

namespace tessivar {

/// Runs the program with the arguments `argv` (`argc` of them, the program's name first) and
/// returns its exit code. A run that a signal interrupted ends the process as that signal does
/// and does not return.
int ProgramMain(int argc, char** argv);

}  // namespace tessivar
