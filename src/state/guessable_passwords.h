// The guessable passwords (WEAK=YES): the lists of common passwords the run checks against, and
// the report's line for each examined account whose password can be guessed, gathered as the
// accounts are examined and listed after the last entry (output/guessable.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessivar {

struct GuessablePasswordsRec {
  /// The common passwords of the shipped list and of TESSIVAR.PWD, each as the password field
  /// holds it in capitals: eight bytes, filled out with spaces, as one number; sorted, each once.
  std::vector<uint64_t> common;
  /// One line for each examined account whose password can be guessed, in record order, without
  /// its line end. It never holds the password, nor which field it was taken from.
  std::vector<std::string> lines;
};

}  // namespace tessivar
