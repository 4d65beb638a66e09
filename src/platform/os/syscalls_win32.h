// What the Windows files of the platform layer share (syscalls_win32.cc supplies it): host
// names between UTF-8, in which the layer holds them, and UTF-16, in which Windows takes them;
// and Windows error codes as the errno values that the layer's callers know. Only the platform
// layer's *_win32.cc files include this.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tessivar {

/// UTF-16 of UTF-8 text; a malformed byte becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
/// UTF-8 of UTF-16 text; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

/// The errno value that stands for Windows error `error` where one means the same (a missing
/// file is ENOENT, a closed pipe EPIPE, a full disk ENOSPC, a file held without sharing
/// ETXTBSY); any other error is carried whole, so that ErrorText gives Windows's own words.
int ErrnoFromWindowsError(DWORD error);
/// Sets errno from GetLastError() and returns -1, as a failed call of the table does.
int FailWithLastError();

}  // namespace tessivar
