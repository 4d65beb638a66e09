// The program's version, as the build gives it: the project's version in CMakeLists.txt, the one
// place it is written.
#pragma once

#include <string_view>

namespace tessivar {

/// "1.01": what --version tells, and what the report's header and the screen show after a "v".
inline constexpr std::string_view kVersion = TESSIVAR_VERSION;

}  // namespace tessivar
