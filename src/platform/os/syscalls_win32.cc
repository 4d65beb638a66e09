// The system-call table on Windows. Divisions: text between UTF-8 and UTF-16; Windows errors as
// errno values and both in words; descriptors, which the table keeps itself; the file status
// record; the entries; the table.
//
// Files are opened with CreateFileW, never through the C runtime: sharing read, write and delete
// with every other program (the BBS may have its files open the whole time), not inherited, and
// binary, since a runtime text-mode handle would turn LF into CR LF and stop reading at byte 26.
// Offsets are 64 bits throughout.
#include "platform/os/syscalls_win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/syscalls.h"

// ntdll's, which MinGW's headers do not declare: a file's times, size and attributes by its name.
extern "C" NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES attributes,
                                                    PFILE_NETWORK_OPEN_INFORMATION information);

namespace tessivar {

// ---- text between UTF-8 and UTF-16 ----

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// ---- Windows errors as errno values, and both in words ----

namespace {

/// An errno value above every real one that carries a Windows error code whole.
constexpr int kWindowsErrorBase = 0x10000000;

}  // namespace

int ErrnoFromWindowsError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:  // a drive without a disk in it
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return ETXTBSY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // the reading end of a pipe has been closed
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOTSUP;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return EIO;
    default:
      return kWindowsErrorBase + static_cast<int>(error & 0xFFFF);
  }
}

int FailWithLastError() {
  errno = ErrnoFromWindowsError(GetLastError());
  return -1;
}

std::string ErrorText(int error) {
  // The texts of the C library on Linux, so a reason reads the same on both systems.
  switch (error) {
    case ETXTBSY:
      return "in use by another program";
    case ENOENT:
      return "No such file or directory";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case ENAMETOOLONG:
      return "File name too long";
    case EACCES:
      return "Permission denied";
    case EROFS:
      return "Read-only file system";
    case ENOSPC:
      return "No space left on device";
    case EPIPE:
      return "Broken pipe";
    case EBADF:
      return "Bad file descriptor";
    case EEXIST:
      return "File exists";
    case ENOMEM:
      return "Cannot allocate memory";
    case EMFILE:
      return "Too many open files";
    case ENOTEMPTY:
      return "Directory not empty";
    case EINVAL:
      return "Invalid argument";
    case ENOTSUP:
      return "Operation not supported";
    case EIO:
      return "Input/output error";
    case EINTR:
      return "Interrupted system call";
    case EAGAIN:
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case EBUSY:
      return "Device or resource busy";
    case ENOLCK:
      return "No locks available";
    case ESPIPE:
      return "Illegal seek";
    case EPERM:
      return "Operation not permitted";
    default:
      break;
  }
  if (error >= kWindowsErrorBase) {
    wchar_t* text = nullptr;
    DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error - kWindowsErrorBase), 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    if (size > 0) {
      // Windows ends its messages with ".\r\n"; a reason here ends without either.
      std::wstring_view message(text, size);
      while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                  message.back() == L'.' || message.back() == L' ')) {
        message.remove_suffix(1);
      }
      // The reason goes into a line that the console shows as CP437: ASCII keeps it readable.
      for (wchar_t c : message) words += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    LocalFree(text);
    if (!words.empty()) return words;
    return "Windows error " + std::to_string(error - kWindowsErrorBase);
  }
  return std::strerror(error);
}

namespace {

// ---- descriptors ----

// Windows gives handles, and the table's callers use small descriptors: the table keeps which
// handle each stands for, with the file position that write uses (pread never moves it, so it
// cannot be the handle's own, which every ReadFile at an offset moves). Descriptors 1 and 2 are
// the process's standard output and error handles, for writing.
//
// A descriptor opened with O_APPEND stands for a handle that may append but not write in place
// (FILE_APPEND_DATA without FILE_WRITE_DATA): Windows then puts every write at the end of the
// file as one step, whatever another program has added meanwhile, as O_APPEND does. The write
// itself says so without an offset: a write at an OVERLAPPED offset (the end as all ones) would
// do the same, but Wine then asks its server to post a completion for every write, which costs
// thirty times the write. Cutting such a file takes a second handle with the right to write in
// place, opened from the first for the cut alone (ReOpenFile).
struct WatchQueueRec;

struct Descriptor {
  HANDLE handle = INVALID_HANDLE_VALUE;
  int64_t position = 0;
  bool append = false;  ///< every write goes at the end of the file, as O_APPEND asks
  DWORD access = 0;     ///< what the handle may do, for opening it again (Lock)
  /// An appending handle that has been locked, and so opened again without letting another
  /// program delete the file (see Lock).
  bool kept_from_deletion = false;
  /// A change queue or its ready set (watch_queue, watch_ready): the queue, shared by both; the
  /// descriptor has no handle of its own then.
  std::shared_ptr<WatchQueueRec> queue;
  bool ready_set = false;  ///< the queue's ready set, which closes without ending the queue
};

/// What a handle opened for appending may do besides reading: add at the end, and what any
/// writer may (set its times and attributes, read its security).
constexpr DWORD kAppendAccess =
    FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL | SYNCHRONIZE;

/// Descriptors start above those of standard input, output and error, as on POSIX.
constexpr int kFirstDescriptor = 3;

struct DescriptorTable {
  std::mutex lock;
  /// Slot i is descriptor i + kFirstDescriptor. A deque, so a slot stays where it is while others
  /// are added.
  std::deque<Descriptor> slots;
};

DescriptorTable& Descriptors() {
  static DescriptorTable table;
  return table;
}

int AddDescriptor(const Descriptor& descriptor) {
  DescriptorTable& table = Descriptors();
  std::lock_guard<std::mutex> guard(table.lock);
  for (size_t i = 0; i < table.slots.size(); ++i) {
    if (table.slots[i].handle == INVALID_HANDLE_VALUE) {
      table.slots[i] = descriptor;
      return static_cast<int>(i) + kFirstDescriptor;
    }
  }
  table.slots.push_back(descriptor);
  return static_cast<int>(table.slots.size() - 1) + kFirstDescriptor;
}

/// The slot of `fd`; null (and errno EBADF) when it is not open. The slot stays where it is
/// while the descriptor is open, which is as long as a caller may use it.
Descriptor* FindDescriptor(int fd) {
  DescriptorTable& table = Descriptors();
  std::lock_guard<std::mutex> guard(table.lock);
  size_t index = static_cast<size_t>(fd - kFirstDescriptor);
  if (fd < kFirstDescriptor || index >= table.slots.size() ||
      table.slots[index].handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return nullptr;
  }
  return &table.slots[index];
}

/// Removes `fd` from the table and returns what it was; its handle INVALID_HANDLE_VALUE when
/// it was not open.
Descriptor RemoveDescriptor(int fd) {
  DescriptorTable& table = Descriptors();
  std::lock_guard<std::mutex> guard(table.lock);
  size_t index = static_cast<size_t>(fd - kFirstDescriptor);
  if (fd < kFirstDescriptor || index >= table.slots.size()) return Descriptor();
  return std::exchange(table.slots[index], Descriptor());
}

// ---- the file status record ----

/// Nanoseconds since 1970-01-01 UTC of a Windows time (100 ns steps since 1601-01-01 UTC).
int64_t UnixNanoseconds(int64_t windows_time) {
  constexpr int64_t kFrom1601To1970 = 116444736000000000;
  return (windows_time - kFrom1601To1970) * 100;
}

int64_t Combine(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

/// The POSIX type bits the Windows C runtime lacks.
constexpr uint32_t kSymlinkMode = 0120000;

// The file's number comes from FileInternalInformation and its times, attributes and size from
// two other questions about the handle, each answered from the handle alone. The volume's serial
// number is another matter: Windows asks the volume for it (Wine asks its mount manager, another
// process, which takes a hundred times as long as the rest together), and the run would ask it
// for every status of the user file, and several for every entry it writes. So the serial asked
// once for a file is kept, under the file's number and the size of its volume (its allocation
// units, which are asked of the handle as cheaply as the rest): a file keeps its number and its
// volume for as long as it exists (a move between volumes makes a new file), and no two files
// that exist at once share a number on one volume. Two files of one number on two volumes of
// exactly one size would be taken as one file: that can only make the file layer refuse a target
// as "the same file" as a host file, never let one be written.

/// The size of a volume, which tells volumes apart for the kept serial numbers.
struct VolumeSize {
  int64_t units = 0;
  uint32_t sectors_per_unit = 0;
  uint32_t bytes_per_sector = 0;
  bool operator==(const VolumeSize&) const = default;
};

/// The serial numbers of the volumes of the files described so far.
struct VolumeSerials {
  struct Entry {
    uint64_t file_number;
    VolumeSize volume;
    DWORD serial;
  };
  std::mutex lock;
  std::vector<Entry> entries;
};

/// Only keeps the table small for a caller that describes ever new files; the run has a few.
constexpr size_t kMostVolumeSerials = 64;

VolumeSerials& KnownVolumeSerials() {
  static VolumeSerials serials;
  return serials;
}

/// Sets the thread's last error to the Windows error of an NTSTATUS that failed; false.
bool FailedWith(NTSTATUS status) {
  SetLastError(RtlNtStatusToDosError(status));
  return false;
}

/// The file's number on its volume (FileInternalInformation) and the size of the volume; false,
/// with the error set for GetLastError, when Windows cannot tell.
bool FileNumberOf(HANDLE handle, uint64_t& number, VolumeSize& volume) {
  IO_STATUS_BLOCK io;
  FILE_INTERNAL_INFORMATION internal;
  NTSTATUS status =
      NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation);
  if (status < 0) return FailedWith(status);
  number = static_cast<uint64_t>(internal.IndexNumber.QuadPart);
  FILE_FS_SIZE_INFORMATION size;
  status = NtQueryVolumeInformationFile(handle, &io, &size, sizeof size, FileFsSizeInformation);
  // A file system that does not tell its size (none is known to) is told apart by the serial
  // alone, asked every time.
  volume = status < 0 ? VolumeSize()
                      : VolumeSize{size.TotalAllocationUnits.QuadPart,
                                   static_cast<uint32_t>(size.SectorsPerAllocationUnit),
                                   static_cast<uint32_t>(size.BytesPerSector)};
  return true;
}

/// The serial number of the volume that holds the open file `handle`, whose number and volume
/// size are given; false (the error in GetLastError) when Windows cannot tell.
bool VolumeSerialOf(HANDLE handle, uint64_t file_number, const VolumeSize& volume, DWORD& serial) {
  VolumeSerials& known = KnownVolumeSerials();
  bool keep = volume.units != 0;
  if (keep) {
    std::lock_guard<std::mutex> guard(known.lock);
    for (const VolumeSerials::Entry& entry : known.entries) {
      if (entry.file_number == file_number && entry.volume == volume) {
        serial = entry.serial;
        return true;
      }
    }
  }
  BY_HANDLE_FILE_INFORMATION file;
  if (!GetFileInformationByHandle(handle, &file)) return false;
  serial = file.dwVolumeSerialNumber;
  // Kept only when the answer is about the file the number names (it always is).
  if (keep &&
      static_cast<uint64_t>(Combine(file.nFileIndexHigh, file.nFileIndexLow)) == file_number) {
    std::lock_guard<std::mutex> guard(known.lock);
    if (known.entries.size() >= kMostVolumeSerials) known.entries.clear();
    known.entries.push_back({file_number, volume, serial});
  }
  return true;
}

/// Describes the open handle. `link_itself`: the handle was opened on a link rather than
/// through it, and a link is to be described as one.
int StatusOfHandle(HANDLE handle, FileStatus& info, bool link_itself) {
  info = FileStatus();
  DWORD kind = GetFileType(handle);
  if (kind != FILE_TYPE_DISK) {
    // A console, the NUL device, a pipe: no file of a file system.
    if (kind == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return FailWithLastError();
    info.type = FileType::kOther;
    info.mode = kind == FILE_TYPE_PIPE ? _S_IFIFO : _S_IFCHR;
    return 0;
  }
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  uint64_t number = 0;
  VolumeSize volume;
  DWORD serial = 0;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !FileNumberOf(handle, number, volume) || !VolumeSerialOf(handle, number, volume, serial)) {
    return FailWithLastError();
  }
  info.device = serial;
  info.inode = number;
  info.size = standard.EndOfFile.QuadPart;
  info.modified_ns = UnixNanoseconds(basic.LastWriteTime.QuadPart);
  info.changed_ns = UnixNanoseconds(basic.ChangeTime.QuadPart);

  DWORD attributes = basic.FileAttributes;
  bool link = false;
  if (link_itself && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Of the reparse points only symbolic links and junctions point elsewhere; others (a
    // deduplicated file, a cloud placeholder) are the file itself.
    FILE_ATTRIBUTE_TAG_INFO tag;
    link =
        GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
  }
  bool read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (link) {
    info.type = FileType::kSymlink;
    info.mode = kSymlinkMode | 0777;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.type = FileType::kDirectory;
    info.mode = _S_IFDIR | 0755;
  } else {
    info.type = FileType::kRegular;
    info.mode = _S_IFREG | (read_only ? 0444 : 0644);
  }
  return 0;
}

/// A handle for asking about the file at `path` (not for its data, so another program's lack
/// of sharing does not stand in the way); directories included.
HANDLE OpenForAttributes(const char* path, bool link_itself) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(WideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

int StatusOfPath(const char* path, FileStatus& info, bool link_itself) {
  HANDLE handle = OpenForAttributes(path, link_itself);
  if (handle == INVALID_HANDLE_VALUE) return FailWithLastError();
  int result = StatusOfHandle(handle, info, link_itself);
  int error = errno;
  CloseHandle(handle);
  errno = error;
  return result;
}

/// Cuts (or extends) the file of `handle` to `length` bytes. A handle that may only append
/// (`append_only`) may not change the file's size: a second handle to the same file, with the
/// right to write, does it.
int CutHandle(HANDLE handle, bool append_only, int64_t length) {
  HANDLE writer = handle;
  if (append_only) {
    writer = ReOpenFile(handle, GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writer == INVALID_HANDLE_VALUE) return FailWithLastError();
  }
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = length;
  int result = SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof end)
                   ? 0
                   : FailWithLastError();
  if (writer != handle) {
    int error = errno;
    CloseHandle(writer);
    errno = error;
  }
  return result;
}

// ---- the entries ----

int Open(const char* path, int flags, mode_t mode) {
  DWORD access = 0;
  bool append = (flags & O_APPEND) != 0;
  DWORD write_access = append ? kAppendAccess : GENERIC_WRITE;
  switch (flags & (O_RDONLY | O_WRONLY | O_RDWR)) {
    case O_WRONLY:
      access = write_access;
      break;
    case O_RDWR:
      access = GENERIC_READ | write_access;
      break;
    default:
      access = GENERIC_READ;
      break;
  }
  // O_TRUNC cuts the file once it is open, keeping it the same file, as on POSIX: CREATE_ALWAYS
  // would make it anew and refuse a hidden one.
  DWORD disposition = OPEN_EXISTING;
  if ((flags & O_CREAT) != 0) disposition = (flags & O_EXCL) != 0 ? CREATE_NEW : OPEN_ALWAYS;
  DWORD attributes = (flags & O_CREAT) != 0 && (mode & _S_IWRITE) == 0 ? FILE_ATTRIBUTE_READONLY
                                                                       : FILE_ATTRIBUTE_NORMAL;
  // O_NOFOLLOW: a link at the name is opened itself rather than followed, so that it can be
  // refused below, and CREATE_NEW then finds it there instead of making its target.
  bool no_follow = (flags & O_NOFOLLOW) != 0;
  if (no_follow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};  // not inherited
  std::wstring wide_path = WideFromUtf8(path);
  HANDLE handle =
      CreateFileW(wide_path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &security, disposition, attributes, nullptr);
  if (handle != INVALID_HANDLE_VALUE && no_follow) {
    FileStatus opened;
    if (StatusOfHandle(handle, opened, true) == 0 && opened.type == FileType::kSymlink) {
      CloseHandle(handle);
      errno = ELOOP;
      return -1;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Windows refuses to open a directory as a file with "access denied"; POSIX says what it is.
    if (error == ERROR_ACCESS_DENIED) {
      DWORD existing = GetFileAttributesW(wide_path.c_str());
      if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
        return -1;
      }
    }
    errno = ErrnoFromWindowsError(error);
    return -1;
  }
  if ((flags & O_TRUNC) != 0 && GetFileType(handle) == FILE_TYPE_DISK &&
      CutHandle(handle, append, 0) != 0) {
    int error = errno;
    CloseHandle(handle);
    errno = error;
    return -1;
  }
  Descriptor descriptor;
  descriptor.handle = handle;
  descriptor.append = append;
  descriptor.access = access;
  return AddDescriptor(descriptor);
}

void EndQueue(WatchQueueRec& queue);

int Close(int fd) {
  Descriptor closed = RemoveDescriptor(fd);
  if (closed.handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (closed.queue != nullptr) {
    if (!closed.ready_set) EndQueue(*closed.queue);
    return 0;
  }
  return CloseHandle(closed.handle) ? 0 : FailWithLastError();
}

/// One ReadFile or WriteFile takes at most a DWORD of bytes; 1 GiB keeps well inside it.
constexpr size_t kMostInOneCall = size_t{1} << 30;

OVERLAPPED At(int64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFF);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return overlapped;
}

ssize_t Pread(int fd, void* buffer, size_t count, int64_t offset) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // The handle's own file pointer is free (see the descriptors): moved to the offset, a plain
  // ReadFile reads there. A read at an OVERLAPPED offset would take one call, but Wine then asks
  // its server to post a completion for every read, which costs ten times the read itself. A
  // handle without a pointer (a pipe) is read as it comes.
  DWORD size = static_cast<DWORD>(std::min(count, kMostInOneCall));
  DWORD got = 0;
  LARGE_INTEGER at;
  at.QuadPart = offset;
  BOOL read = FALSE;
  if (SetFilePointerEx(descriptor->handle, at, nullptr, FILE_BEGIN)) {
    read = ReadFile(descriptor->handle, buffer, size, &got, nullptr);
  } else {
    OVERLAPPED overlapped = At(offset);
    read = ReadFile(descriptor->handle, buffer, size, &got, &overlapped);
  }
  if (!read) {
    DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;  // the end
    errno = ErrnoFromWindowsError(error);
    return -1;
  }
  return static_cast<ssize_t>(got);
}

/// Writes to standard output (fd 1) or error (fd 2) as Write does to a file. A console gets the
/// text as UTF-16 through WriteConsoleW, so every glyph shows whatever code page it has.
ssize_t WriteStandard(int fd, const void* bytes, size_t count) {
  HANDLE handle = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    // The console writer hands over whole glyphs, so a block is whole UTF-8.
    std::wstring wide = WideFromUtf8(std::string_view(static_cast<const char*>(bytes), count));
    size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr)) {
        return FailWithLastError();
      }
      if (written == 0) {
        errno = EIO;
        return -1;
      }
      done += written;
    }
    return static_cast<ssize_t>(count);
  }
  DWORD written = 0;
  DWORD chunk = static_cast<DWORD>(std::min(count, kMostInOneCall));
  if (!WriteFile(handle, bytes, chunk, &written, nullptr)) return FailWithLastError();
  return static_cast<ssize_t>(written);
}

ssize_t Write(int fd, const void* buffer, size_t count) {
  if (fd == 1 || fd == 2) return WriteStandard(fd, buffer, count);
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  // An appending handle writes at the end whatever its pointer (see the descriptors); any other
  // has its pointer moved to the descriptor's position, which is free as in Pread (a handle
  // without a pointer takes the position as an offset).
  OVERLAPPED overlapped = At(descriptor->position);
  OVERLAPPED* at_offset = nullptr;
  if (!descriptor->append) {
    LARGE_INTEGER at;
    at.QuadPart = descriptor->position;
    if (!SetFilePointerEx(descriptor->handle, at, nullptr, FILE_BEGIN)) at_offset = &overlapped;
  }
  DWORD written = 0;
  if (!WriteFile(descriptor->handle, buffer, static_cast<DWORD>(std::min(count, kMostInOneCall)),
                 &written, at_offset)) {
    return FailWithLastError();
  }
  LARGE_INTEGER size;
  if (descriptor->append && GetFileSizeEx(descriptor->handle, &size)) {
    descriptor->position = size.QuadPart;
  } else {
    descriptor->position += written;
  }
  return static_cast<ssize_t>(written);
}

int Fstat(int fd, FileStatus& info) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  return StatusOfHandle(descriptor->handle, info, false);
}

int Ftruncate(int fd, int64_t length) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  return CutHandle(descriptor->handle, descriptor->append, length);
}

/// The byte that the run's lock holds: far past the end of any file, because a Windows lock is
/// mandatory and one on the text itself would keep every other program from reading the report
/// while the run writes it. A lock on this byte stops only another lock on it: advisory, as on
/// POSIX.
constexpr int64_t kLockedByte = int64_t{1} << 62;

int Lock(int fd) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  // A file locked to append to (the restrict list, the log) may be held open from one append to
  // the next while the change watch stands. A file deleted while it is open keeps its name until
  // its last handle closes (under Wine, and on Windows without its newer deletion), and no
  // notification tells of that, so what the run appended meanwhile would go with it. From its first
  // lock on, the handle is the same file opened again without sharing deletion: another program's
  // deletion or rename of it is refused while the run holds it, as of any file in use. Where that
  // cannot be had (another handle may delete it already) the handle stays as it is.
  if (descriptor->append && !descriptor->kept_from_deletion) {
    descriptor->kept_from_deletion = true;
    HANDLE kept =
        ReOpenFile(descriptor->handle, descriptor->access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (kept != INVALID_HANDLE_VALUE) {
      CloseHandle(descriptor->handle);
      descriptor->handle = kept;
    }
  }
  OVERLAPPED overlapped = At(kLockedByte);
  if (LockFileEx(descriptor->handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &overlapped)) {
    return 0;
  }
  DWORD error = GetLastError();
  // Another open holds it: as POSIX says so, not as a file in use.
  errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EAGAIN
                                                                     : ErrnoFromWindowsError(error);
  return -1;
}

int Unlock(int fd) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  OVERLAPPED overlapped = At(kLockedByte);
  if (UnlockFileEx(descriptor->handle, 0, 1, 0, &overlapped)) return 0;
  return FailWithLastError();
}

int64_t FileEnd(int fd) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(descriptor->handle, &size)) return FailWithLastError();
  return size.QuadPart;
}

/// Windows cannot ask who holds a range of a file: the caller takes the lock for another run's.
int LockHolder(int, HeldLock&) {
  errno = ENOSYS;
  return -1;
}

int Stat(const char* path, FileStatus& info) {
  return StatusOfPath(path, info, false);
}

int Lstat(const char* path, FileStatus& info) {
  return StatusOfPath(path, info, true);
}

/// The volume part of a Windows path, for comparing: "C:" for "C:\x", "\\server\share" for a
/// UNC path; "" for any other form.
std::wstring VolumeOf(std::wstring_view path) {
  if (path.size() >= 2 && path[1] == L':') return std::wstring(path.substr(0, 2));
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
      (path[1] == L'\\' || path[1] == L'/')) {
    size_t server_end = path.find_first_of(L"\\/", 2);
    if (server_end == std::wstring_view::npos) return std::wstring(path);
    size_t share_end = path.find_first_of(L"\\/", server_end + 1);
    return std::wstring(path.substr(0, share_end));
  }
  return std::wstring();
}

bool SameVolume(std::wstring_view a, std::wstring_view b) {
  std::wstring left = VolumeOf(a), right = VolumeOf(b);
  for (wchar_t& c : left) c = c == L'/' ? L'\\' : c;
  for (wchar_t& c : right) c = c == L'/' ? L'\\' : c;
  return !left.empty() &&
         CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

int Realpath(const char* path, std::string& canonical) {
  HANDLE handle = OpenForAttributes(path, false);
  if (handle == INVALID_HANDLE_VALUE) return FailWithLastError();
  std::wstring name(MAX_PATH, L'\0');
  DWORD size = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (size >= name.size()) {
    name.resize(size);
    size = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  int error = size == 0 ? ErrnoFromWindowsError(GetLastError()) : 0;
  CloseHandle(handle);
  if (size == 0 || size >= name.size()) {
    errno = error != 0 ? error : ENAMETOOLONG;
    return -1;
  }
  name.resize(size);
  // The name comes in the long form: "\\?\C:\x", "\\?\UNC\server\share\x".
  if (name.starts_with(L"\\\\?\\UNC\\")) {
    name = L"\\\\" + name.substr(8);
  } else if (name.starts_with(L"\\\\?\\")) {
    name = name.substr(4);
  }
  std::wstring given = WideFromUtf8(path);
  if (!SameVolume(given, name)) {
    // A drive that stands for a folder (subst, a network share) is named by that drive, as the
    // working directory is: only links and case are resolved, so the name stays on the drive
    // it was given on.
    DWORD full_size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (full_size == 0) return FailWithLastError();
    name.assign(full_size, L'\0');
    full_size = GetFullPathNameW(given.c_str(), full_size, name.data(), nullptr);
    if (full_size == 0) return FailWithLastError();
    name.resize(full_size);
  }
  canonical = Utf8FromWide(name);
  return 0;
}

int ListDirectory(const char* path, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern = WideFromUtf8(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // Only the root of an empty drive has no entry at all; anything else is a failure.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
    return FailWithLastError();
  }
  do {
    std::wstring_view name(entry.cFileName);
    if (name != L"." && name != L"..") names.push_back(Utf8FromWide(name));
  } while (FindNextFileW(search, &entry));
  DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    names.clear();
    errno = ErrnoFromWindowsError(error);
    return -1;
  }
  return 0;
}

int FileSystemName(int fd, std::string& name) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return -1;
  wchar_t kind[MAX_PATH + 1];
  if (!GetVolumeInformationByHandleW(descriptor->handle, nullptr, 0, nullptr, nullptr, nullptr,
                                     kind, MAX_PATH + 1)) {
    return FailWithLastError();
  }
  // Windows names its kinds "NTFS", "ReFS", "FAT32", "exFAT"; the table's names are lower case.
  name = Utf8FromWide(kind);
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return 0;
}

int64_t RealtimeNs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return UnixNanoseconds(Combine(now.dwHighDateTime, now.dwLowDateTime));
}

// ---- change notification ----

// A change queue is a set of directory handles, each with one ReadDirectoryChangesW outstanding
// at a time (overlapped, the directory alone, not its subtree), whose completion event is set when
// the system has told of a change in that directory: the entry's name and what befell it. Between
// two reads the system keeps what it tells of on the handle, so nothing is lost between them;
// what it could not keep it tells as an overflow (zero bytes, ERROR_NOTIFY_ENUM_DIR).
//
// Windows watches directories, not files: a file is watched through its directory, with the
// filters for its bytes, size, attributes and security, and only the events about its own name
// are its events. A directory is watched for the names added, removed or renamed in it (files and
// directories alike), as inotify's directory watches are; the writes to other files beside the
// user file (the report, the restrict list) then reach only the file's watch, which drops them.
//
// Asking the queue is one wait of no time on the completion events of all its watches. Under Wine
// that wait is a request to Wine's server, which takes the file system's news (inotify) before a
// later request of the program: a change completed before the question is in the answer.
//
// Only directories on local fixed disks with file systems that keep every change's news (NTFS,
// ReFS) are watched: a network share tells of its server's changes only as that server passes
// them on, and a removable disk may be taken away and changed elsewhere.

/// The names of what a watch reports in one read; 64 KiB is the most a share would take, and far
/// more than the changes between two questions of the queue.
constexpr DWORD kWatchBufferBytes = 64 * 1024;

/// What a directory watch tells of: names added, removed or renamed.
constexpr DWORD kDirectoryFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
/// What a file's watch tells of besides its name: every change of its bytes or status.
constexpr DWORD kFileFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                              FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                              FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION |
                              FILE_NOTIFY_CHANGE_SECURITY;
/// The same without the writes, for a file whose stamps lie long enough in the past that any
/// write stamps a later time or changes its size (SettledAt): those the watch reads from the
/// file's stamps at each question (FileStampOf), which costs no request to Wine's server, where a
/// notification of each write costs three, and the report and the restrict list are written
/// beside the user file at every entry.
constexpr DWORD kFileNamesFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                   FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_CREATION |
                                   FILE_NOTIFY_CHANGE_SECURITY;

/// How long a question of the queue waits at most for the news of a name that a directory's time
/// tells has changed.
constexpr DWORD kMostWaitForNewsMs = 200;

/// The most reads of one watch that one question of the queue takes.
constexpr int kMostReadsAtOnce = 64;

/// The most watches of a queue: what one wait can wait for.
constexpr size_t kMostWatches = MAXIMUM_WAIT_OBJECTS;

/// What a file's watch compares of the file: its times, size and attributes.
struct FileStamp {
  int64_t last_write = 0;
  int64_t change = 0;
  int64_t size = 0;
  ULONG attributes = 0;
  bool operator==(const FileStamp&) const = default;
};

struct DirectoryWatch {
  int number = 0;
  HANDLE directory = INVALID_HANDLE_VALUE;
  HANDLE event = nullptr;
  OVERLAPPED overlapped = {};
  std::vector<DWORD> buffer;  ///< DWORD-aligned, as the system writes it
  /// A file's watch: the file's name in its directory; empty for a directory's watch.
  std::wstring file_name;
  bool reading = false;  ///< a read is outstanding
  bool lost = false;     ///< a read could not be made: anything may have changed
  /// A directory's watch: the directory's last write time (which every name added, removed or
  /// renamed in it moves, as the change completes) as the watch last accounted for it.
  int64_t last_write = 0;
  /// A file's watch: the file's name as Windows's own calls take it ("\\??\\C:\\..."), and its
  /// stamps when the watch was set.
  std::wstring nt_path;
  FileStamp stamp;
  /// Whether the watch's own status tells of every change it is told of, at once: a directory
  /// whose time accounted for lies long enough before it was read that any name changed since
  /// moves it (SettledAt), or a file watched by its status (kFileNamesFilter). While every watch
  /// of a queue is settled, asking it needs no request to Wine's server (PollChanges).
  bool settled = false;
};

struct WatchQueueRec {
  std::vector<std::unique_ptr<DirectoryWatch>> watches;
  int next_number = 1;
};

/// The last write time of the directory of `watch`; false when Windows cannot tell.
bool LastWriteOf(const DirectoryWatch& watch, int64_t& last_write) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(watch.directory, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  last_write = basic.LastWriteTime.QuadPart;
  return true;
}

/// Whether the directory time `last_write` (a Windows time), read at `read_at` (nanoseconds since
/// 1970), lies long enough before the reading that any later change of a name stamps another:
/// longer than a stamp's tick, and than a second for a stamp without a fraction of a second.
bool SettledAt(int64_t last_write, int64_t read_at) {
  int64_t stamp = UnixNanoseconds(last_write);
  int64_t window = stamp % 1'000'000'000 == 0 ? int64_t{2'000'000'000} : int64_t{20'000'000};
  return stamp < read_at - window;
}

/// True when the directory of `watch` has had a name added, removed or renamed since the watch
/// last accounted for its names (or cannot be asked).
bool NamesMoved(const DirectoryWatch& watch) {
  int64_t now = 0;
  return watch.file_name.empty() && (!LastWriteOf(watch, now) || now != watch.last_write);
}

/// The stamps of the file a watch watches, asked by its name without opening it (under Wine
/// without a request to Wine's server, and without holding the file, which another program could
/// then neither replace by rename nor remove); false when it cannot be had (it is gone).
bool FileStampOf(const DirectoryWatch& watch, FileStamp& stamp) {
  UNICODE_STRING name;
  name.Buffer = const_cast<wchar_t*>(watch.nt_path.c_str());
  name.Length = static_cast<USHORT>(watch.nt_path.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  FILE_NETWORK_OPEN_INFORMATION info;
  if (NtQueryFullAttributesFile(&attributes, &info) < 0) return false;
  stamp = FileStamp{info.LastWriteTime.QuadPart, info.ChangeTime.QuadPart, info.EndOfFile.QuadPart,
                    info.FileAttributes};
  return true;
}

/// True when what the watch's own status tells has moved since it was accounted for: its
/// directory's time (a name added, removed or renamed), or its file's stamps.
bool StatusMoved(const DirectoryWatch& watch) {
  if (watch.file_name.empty()) return NamesMoved(watch);
  FileStamp now;
  return !FileStampOf(watch, now) || !(now == watch.stamp);
}

/// Whether both stamps of `stamp`, read at `read_at`, lie long enough before it (SettledAt).
bool StampSettledAt(const FileStamp& stamp, int64_t read_at) {
  return SettledAt(stamp.last_write, read_at) && SettledAt(stamp.change, read_at);
}

/// Starts the next read of `watch`; false (and `lost` set) when the system refuses it.
bool ReadChanges(DirectoryWatch& watch) {
  watch.overlapped = {};
  watch.overlapped.hEvent = watch.event;
  // A file whose stamps have settled is told of its writes by them: its reads no longer ask for
  // them.
  DWORD filter = watch.file_name.empty() ? kDirectoryFilter
                 : watch.settled         ? kFileNamesFilter
                                         : kFileFilter;
  watch.reading = ReadDirectoryChangesW(watch.directory, watch.buffer.data(),
                                        static_cast<DWORD>(watch.buffer.size() * sizeof(DWORD)),
                                        FALSE, filter, nullptr, &watch.overlapped, nullptr) != 0;
  watch.lost = !watch.reading;
  return watch.reading;
}

/// Ends `watch`: its outstanding read is cancelled and waited for, so that the system no longer
/// writes into its buffer, and its handles are closed.
void EndWatch(DirectoryWatch& watch) {
  if (watch.reading) {
    DWORD bytes = 0;
    CancelIoEx(watch.directory, &watch.overlapped);
    GetOverlappedResult(watch.directory, &watch.overlapped, &bytes, TRUE);
    watch.reading = false;
  }
  if (watch.directory != INVALID_HANDLE_VALUE) CloseHandle(watch.directory);
  if (watch.event != nullptr) CloseHandle(watch.event);
  watch.directory = INVALID_HANDLE_VALUE;
  watch.event = nullptr;
}

void EndQueue(WatchQueueRec& queue) {
  for (const auto& watch : queue.watches) EndWatch(*watch);
  queue.watches.clear();
}

/// The queue that `fd` (a queue or its ready set) stands for; null (errno EBADF) otherwise.
std::shared_ptr<WatchQueueRec> QueueOf(int fd) {
  Descriptor* descriptor = FindDescriptor(fd);
  if (descriptor == nullptr) return nullptr;
  if (descriptor->queue == nullptr) errno = EBADF;
  return descriptor->queue;
}

/// True when the directory `handle` lies on a volume whose changes the system tells of: a local
/// fixed disk (not a share, not removable) with NTFS or ReFS.
bool VolumeTellsEveryChange(HANDLE handle) {
  IO_STATUS_BLOCK io;
  FILE_FS_DEVICE_INFORMATION device;
  NTSTATUS status =
      NtQueryVolumeInformationFile(handle, &io, &device, sizeof device, FileFsDeviceInformation);
  // FILE_REMOVABLE_MEDIA, FILE_REMOTE_DEVICE, FILE_VIRTUAL_VOLUME (which the DDK's headers name).
  constexpr ULONG kRemovable = 0x01, kRemote = 0x10, kVirtual = 0x40;
  // A disk, as Windows names a volume's device, or its file system, as Wine names it.
  bool disk =
      device.DeviceType == FILE_DEVICE_DISK || device.DeviceType == FILE_DEVICE_DISK_FILE_SYSTEM;
  if (status < 0 || !disk || (device.Characteristics & (kRemote | kRemovable | kVirtual)) != 0) {
    return false;
  }
  wchar_t kind[MAX_PATH + 1];
  if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, kind,
                                     MAX_PATH + 1)) {
    return false;
  }
  return CompareStringOrdinal(kind, -1, L"NTFS", -1, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(kind, -1, L"ReFS", -1, TRUE) == CSTR_EQUAL;
}

int WatchQueue() {
  Descriptor descriptor;
  descriptor.handle = nullptr;  // no handle of its own: the queue holds its watches' handles
  descriptor.queue = std::make_shared<WatchQueueRec>();
  return AddDescriptor(descriptor);
}

int WatchPath(int fd, const char* path, bool directory) {
  std::shared_ptr<WatchQueueRec> queue = QueueOf(fd);
  if (queue == nullptr) return -1;
  if (queue->watches.size() >= kMostWatches) {
    errno = ENOSPC;
    return -1;
  }
  auto watch = std::make_unique<DirectoryWatch>();
  std::wstring place = WideFromUtf8(path);
  std::wstring file_path;
  if (!directory) {
    // A file is watched through its directory, for its own name.
    size_t slash = place.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == place.size()) {
      errno = EINVAL;
      return -1;
    }
    watch->file_name = place.substr(slash + 1);
    file_path = place;
    place.resize(slash == 2 && place[1] == L':' ? slash + 1 : slash);  // "C:\" keeps its "\"
  }
  watch->directory = CreateFileW(
      place.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (watch->directory == INVALID_HANDLE_VALUE) return FailWithLastError();
  if (!VolumeTellsEveryChange(watch->directory)) {
    EndWatch(*watch);
    errno = ENOTSUP;
    return -1;
  }
  watch->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watch->buffer.assign(kWatchBufferBytes / sizeof(DWORD), 0);
  // The directory's time, and the file's stamps, are taken before the first read: a change
  // between them moves them, which then counts (see WatchEvents).
  watch->nt_path = L"\\??\\" + file_path;
  std::replace(watch->nt_path.begin(), watch->nt_path.end(), L'/', L'\\');
  int64_t read_at = RealtimeNs();
  bool status =
      directory ? LastWriteOf(*watch, watch->last_write) : FileStampOf(*watch, watch->stamp);
  if (status) {
    watch->settled =
        directory ? SettledAt(watch->last_write, read_at) : StampSettledAt(watch->stamp, read_at);
  }
  if (watch->event == nullptr || !status || !ReadChanges(*watch)) {
    int error = ErrnoFromWindowsError(GetLastError());
    EndWatch(*watch);
    errno = error;
    return -1;
  }
  watch->number = queue->next_number++;
  queue->watches.push_back(std::move(watch));
  return queue->watches.back()->number;
}

int UnwatchPath(int fd, int number) {
  std::shared_ptr<WatchQueueRec> queue = QueueOf(fd);
  if (queue == nullptr) return -1;
  for (auto it = queue->watches.begin(); it != queue->watches.end(); ++it) {
    if ((*it)->number != number) continue;
    EndWatch(**it);
    queue->watches.erase(it);
    return 0;
  }
  errno = EINVAL;
  return -1;
}

/// The ready set of a queue is the queue itself, asked by its watches' events; Windows has no
/// mount table to follow (`mounts_fd` is -1; see kMountTablePath).
int WatchReady(int queue_fd, int) {
  std::shared_ptr<WatchQueueRec> queue = QueueOf(queue_fd);
  if (queue == nullptr) return -1;
  Descriptor descriptor;
  descriptor.handle = nullptr;
  descriptor.queue = queue;
  descriptor.ready_set = true;
  return AddDescriptor(descriptor);
}

int PollChanges(int ready_fd) {
  std::shared_ptr<WatchQueueRec> queue = QueueOf(ready_fd);
  if (queue == nullptr) return -1;
  HANDLE events[kMostWatches];
  DWORD count = 0;
  bool settled = true;
  for (const auto& watch : queue->watches) {
    if (watch->lost || !watch->reading || StatusMoved(*watch) ||
        HasOverlappedIoCompleted(&watch->overlapped)) {
      return kQueueHasEvents;
    }
    settled = settled && watch->settled;
    events[count++] = watch->event;
  }
  // Every watch's status tells at once of what it is told of: nothing has changed.
  if (count == 0 || settled) return 0;
  // Else the question goes to the system, after which every notification of a change completed
  // before it has come (see above); a directory's time that lay long enough before this question
  // then tells of every later change itself.
  int64_t asked_at = RealtimeNs();
  DWORD waited = WaitForMultipleObjects(count, events, FALSE, 0);
  if (waited == WAIT_FAILED) return FailWithLastError();
  if (waited != WAIT_TIMEOUT) return kQueueHasEvents;
  for (const auto& watch : queue->watches) {
    if (!watch->settled) {
      watch->settled = watch->file_name.empty() ? SettledAt(watch->last_write, asked_at)
                                                : StampSettledAt(watch->stamp, asked_at);
    }
  }
  return 0;
}

/// Adds what the completed read of `watch` told to `events`, and starts its next read.
void TakeChanges(DirectoryWatch& watch, std::vector<WatchEvent>& events) {
  DWORD bytes = 0;
  bool read = GetOverlappedResult(watch.directory, &watch.overlapped, &bytes, TRUE) != 0;
  watch.reading = false;
  WatchEvent lost;
  lost.watch = watch.number;
  lost.overflow = true;
  if (!read || bytes == 0) {
    // ERROR_NOTIFY_ENUM_DIR, or nothing told: the system kept no account of what changed.
    events.push_back(lost);
  } else {
    const auto* at = reinterpret_cast<const uint8_t*>(watch.buffer.data());
    const uint8_t* end = at + std::min<DWORD>(bytes, kWatchBufferBytes);
    while (at + sizeof(FILE_NOTIFY_INFORMATION) <= end) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
      std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (watch.file_name.empty()) {
        // A name may come in its short form, which the watch's names (long, as the lookups
        // found them) would not match: such a one may be any name, so it tells of anything.
        if (name.find(L'~') != std::wstring_view::npos) {
          events.push_back(lost);
        } else {
          WatchEvent event;
          event.watch = watch.number;
          event.name = Utf8FromWide(name);
          event.created = info->Action == FILE_ACTION_ADDED;
          events.push_back(std::move(event));
        }
      } else if (name.find(L'~') != std::wstring_view::npos ||
                 CompareStringOrdinal(
                     name.data(), static_cast<int>(name.size()), watch.file_name.c_str(),
                     static_cast<int>(watch.file_name.size()), TRUE) == CSTR_EQUAL) {
        // About the watched file itself (or perhaps so, by a short name).
        WatchEvent event;
        event.watch = watch.number;
        events.push_back(std::move(event));
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  if (!ReadChanges(watch)) events.push_back(lost);
}

int WatchEvents(int fd, std::vector<WatchEvent>& events) {
  events.clear();
  std::shared_ptr<WatchQueueRec> queue = QueueOf(fd);
  if (queue == nullptr) return -1;
  for (const auto& watch : queue->watches) {
    if (!watch->reading) {
      // A read that could not be made is made again; what was missed meanwhile is an overflow.
      WatchEvent lost;
      lost.watch = watch->number;
      lost.overflow = true;
      events.push_back(lost);
      ReadChanges(*watch);
      continue;
    }
    // Each read gives what the system had kept when it completed, and the next one what came
    // after: the reads are taken until one is left outstanding, so that every change completed
    // before the question is in the answer. A directory that keeps changing meanwhile is told
    // as an overflow after a while.
    //
    // A directory whose time has moved has had a name added, removed or renamed, and the news of
    // it may still be on its way (Wine's server passes it on as it comes to read it, which under
    // load may be after a later question of the program's): the watch then waits for a read that
    // tells of a name, a while at most, and what no read told of in that while counts as an
    // overflow. The time read before the wait is the one accounted for.
    //
    // The question of the queue (PollChanges) was a request to Wine's server, which ran every
    // completion it had for the program before it answered: a read that has completed by then
    // says so in its status block, which is asked without a request.
    if (!watch->file_name.empty() && StatusMoved(*watch)) {
      WatchEvent changed;  // about the file itself
      changed.watch = watch->number;
      events.push_back(changed);
    }
    int64_t last_write = 0;
    bool moved = watch->file_name.empty() &&
                 (!LastWriteOf(*watch, last_write) || last_write != watch->last_write);
    size_t told = events.size();
    for (int reads = 0; watch->reading; ++reads) {
      bool waits = moved && events.size() == told;
      if (!HasOverlappedIoCompleted(&watch->overlapped) &&
          (!waits || WaitForSingleObject(watch->event, kMostWaitForNewsMs) != WAIT_OBJECT_0)) {
        break;
      }
      if (reads == kMostReadsAtOnce) {
        WatchEvent lost;
        lost.watch = watch->number;
        lost.overflow = true;
        events.push_back(lost);
        break;
      }
      TakeChanges(*watch, events);
    }
    if (moved) {
      if (events.size() == told || last_write == 0) {
        WatchEvent lost;
        lost.watch = watch->number;
        lost.overflow = true;
        events.push_back(lost);
      }
      watch->last_write = last_write;
      watch->settled = false;  // until a question of the system after the time's window
    }
  }
  return 0;
}

/// The performance counter: GetTickCount64 moves in steps of 10 to 16 ms, longer than the spans
/// the program bounds with this clock (a check's answer stands for a millisecond at most).
int64_t MonotonicNs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : int64_t{0};
  }();
  LARGE_INTEGER now;
  if (frequency == 0 || !QueryPerformanceCounter(&now)) {
    return static_cast<int64_t>(GetTickCount64()) * 1000000;
  }
  // In two parts, so that the product cannot overflow over a long uptime.
  int64_t seconds = now.QuadPart / frequency;
  int64_t rest = now.QuadPart % frequency;
  return seconds * 1'000'000'000 + rest * 1'000'000'000 / frequency;
}

void SleepNs(int64_t ns) {
  if (ns > 0) Sleep(static_cast<DWORD>((ns + 999999) / 1000000));
}

/// Windows files have owners of their own kind, which the file layer does not ask for: every
/// file counts as the run's own (FileStatus::owner is 0).
uint32_t EffectiveUser() {
  return 0;
}

int LongPath(const char* path, std::string& long_path) {
  std::wstring wide = WideFromUtf8(path);
  DWORD size = GetLongPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return FailWithLastError();
  std::wstring result(size, L'\0');
  DWORD length = GetLongPathNameW(wide.c_str(), result.data(), size);
  if (length == 0 || length >= size) return FailWithLastError();
  result.resize(length);
  long_path = Utf8FromWide(result);
  return 0;
}

int64_t PhysicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return static_cast<int64_t>(status.ullTotalPhys);
}

// ---- the table ----

/// Windows's links are followed by the table's own calls: none is read here.
int ReadLink(const char*, std::string&) {
  errno = EINVAL;
  return -1;
}

constexpr SysCalls kRealSysCalls = {
    Open,           Close,       Pread,       Write,     Fstat,         Ftruncate,
    Lock,           LockHolder,  Stat,        Lstat,     Realpath,      ListDirectory,
    FileSystemName, RealtimeNs,  WatchQueue,  WatchPath, UnwatchPath,   WatchReady,
    PollChanges,    WatchEvents, MonotonicNs, SleepNs,   EffectiveUser, LongPath,
    PhysicalMemory, Close,       ReadLink,    Unlock,    FileEnd,
};

}  // namespace

const char* const kMountTablePath = "";

const SysCalls& RealSysCalls() {
  return kRealSysCalls;
}

}  // namespace tessivar
