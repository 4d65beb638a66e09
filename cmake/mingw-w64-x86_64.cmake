# Cross-compiles a static Windows tessivar.exe (x86-64) with Debian's MinGW-w64, POSIX thread
# model (g++-mingw-w64-x86-64-posix). Programs built here run under Wine, which ctest uses as the
# emulator for the tests, so the Windows tree's suite runs on a Linux machine too.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DCMAKE_PREFIX_PATH=<GoogleTest built for Windows>     (tools/build-windows does all this)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries come from the MinGW-w64 sysroot (or a prefix given in CMAKE_PREFIX_PATH,
# such as GoogleTest built for the target), programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# One file that runs on any Windows: the C++ runtime, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows 10's console API (virtual-terminal processing) and the wide-character calls.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

find_program(TESSIVAR_WINE NAMES wine wine64)
if(TESSIVAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSIVAR_WINE})
endif()
