# Cross-compiles Tessivar and its test programs for macOS with Zig (which bundles macOS's headers
# and libc++ and links Mach-O). Nothing built here runs on this machine: the build shows that every
# source and test program compiles and links for macOS. tools/build-macos sets it up:
#
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake \
#     -DTESSIVAR_ZIG_WRAPPERS=<a folder of cc, c++, ar and ranlib calling zig for the target>
#
# The wrappers name the target (zig c++ -target aarch64-macos, or x86_64-macos), so that CMake
# sees one compiler per architecture.
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT TESSIVAR_ZIG_WRAPPERS)
  message(FATAL_ERROR "zig-macos.cmake: set TESSIVAR_ZIG_WRAPPERS (tools/build-macos does)")
endif()
# The toolchain file is read again for each of CMake's own test compiles: they need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSIVAR_ZIG_WRAPPERS)
file(READ ${TESSIVAR_ZIG_WRAPPERS}/processor CMAKE_SYSTEM_PROCESSOR)
string(STRIP "${CMAKE_SYSTEM_PROCESSOR}" CMAKE_SYSTEM_PROCESSOR)

set(CMAKE_C_COMPILER ${TESSIVAR_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${TESSIVAR_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${TESSIVAR_ZIG_WRAPPERS}/ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TESSIVAR_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "")

# Headers and libraries come from Zig and from prefixes given in CMAKE_PREFIX_PATH (GoogleTest
# built for the target), never from this machine; programs from this machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
