// The data files shipped with the program (the list of common passwords), found by the program's
// own location: installed, under share/tessivar beside the bin directory that holds it; in the
// build tree and in the Windows zip, beside the program itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

/// The places the data file `name` may lie for the program whose own file is `program_path`,
/// in the order they are looked in: the installed place, then beside the program. None when
/// the program's path is unknown.
std::vector<std::string> ProgramDataPlaces(std::string_view program_path, std::string_view name);

/// The first of ProgramDataPlaces that is a regular file (links followed); "" when none is.
std::string FindProgramData(std::string_view program_path, std::string_view name);

}  // namespace tessivar
