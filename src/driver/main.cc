// Tessivar: finds duplicate accounts in a TAVU BBS user file. Run in the BBS directory with no
// arguments; --help and --version print and end without touching a file, --check reads only the
// options file.
#include "driver/program.h"

int main(int argc, char** argv) {
  return tessivar::ProgramMain(argc, argv);
}
