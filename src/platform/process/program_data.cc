#include "platform/process/program_data.h"

#include "platform/os/syscalls.h"

// Where an installed program's data lies from the directory that holds the program, as the
// build's install directories place them (../share/tessivar by default).
#ifndef TESSIVAR_DATA_FROM_PROGRAM
#define TESSIVAR_DATA_FROM_PROGRAM "../share/tessivar"
#endif

namespace tessivar {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "\\/";
constexpr char kSeparator = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr char kSeparator = '/';
#endif

}  // namespace

std::vector<std::string> ProgramDataPlaces(std::string_view program_path, std::string_view name) {
  size_t last = program_path.find_last_of(kSeparators);
  if (program_path.empty() || last == std::string_view::npos) return {};
  std::string directory(program_path.substr(0, last + 1));
  std::string installed = directory + TESSIVAR_DATA_FROM_PROGRAM + kSeparator;
  installed += name;
  std::string beside = directory;
  beside += name;
  return {installed, beside};
}

std::string FindProgramData(std::string_view program_path, std::string_view name) {
  for (const std::string& place : ProgramDataPlaces(program_path, name)) {
    FileStatus info;
    if (Sys().stat(place.c_str(), info) == 0 && info.type == FileType::kRegular) return place;
  }
  return "";
}

}  // namespace tessivar
