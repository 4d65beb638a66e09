// Runs of the real program on Windows: CreateProcessW with standard output and error on pipes
// that threads read to their ends. A pseudo-terminal and a full device have no Windows kind that
// a test can make (under Wine there is neither), so those kinds throw; the tests that need them
// are skipped on Windows.
#include <windows.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/os/syscalls_win32.h"
#include "support/process.h"

namespace tessivar::testing {

namespace {

/// One command-line argument quoted as the C runtime's parser takes it apart again.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; elsewhere they are plain.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

/// A pipe whose one end the child inherits: `child_end` is inheritable, `own_end` is not.
void MakePipe(HANDLE& own_end, HANDLE& child_end, bool child_writes) {
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
  HANDLE read_end, write_end;
  if (!CreatePipe(&read_end, &write_end, &security, 0)) throw std::runtime_error("pipe failed");
  own_end = child_writes ? read_end : write_end;
  child_end = child_writes ? write_end : read_end;
  SetHandleInformation(own_end, HANDLE_FLAG_INHERIT, 0);
}

void ReadToEnd(HANDLE pipe, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    into.append(buffer, got);
  CloseHandle(pipe);
}

}  // namespace

ProcessResult RunProgramWithStdout(const std::string& working_dir,
                                   const std::map<std::string, std::string>& env, StdoutKind kind,
                                   const std::function<void()>& in_child,
                                   const std::vector<std::string>& arguments) {
  if (kind == StdoutKind::kFull || kind == StdoutKind::kTerminal ||
      kind == StdoutKind::kTerminalWithStderr) {
    throw std::runtime_error("no such standard output on Windows");
  }
  // A new process on Windows runs no code of its parent before the program starts.
  if (in_child) throw std::runtime_error("no set-up in the child on Windows");
  HANDLE err_read, err_write;
  MakePipe(err_read, err_write, true);
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;  // kClosed: the program starts without standard output
  if (kind == StdoutKind::kPipe || kind == StdoutKind::kBrokenPipe) {
    MakePipe(out_read, out_write, true);
    if (kind == StdoutKind::kBrokenPipe) {
      CloseHandle(out_read);
      out_read = nullptr;
    }
  }
  HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(null_input, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  // Exactly the environment given, but Windows itself needs SystemRoot to load its libraries.
  std::map<std::string, std::string> variables = env;
  wchar_t system_root[MAX_PATH];
  if (!variables.contains("SystemRoot") &&
      GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH) > 0) {
    int size = WideCharToMultiByte(CP_UTF8, 0, system_root, -1, nullptr, 0, nullptr, nullptr);
    std::string root(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, system_root, -1, root.data(), size, nullptr, nullptr);
    root.resize(root.size() - 1);
    variables["SystemRoot"] = root;
  }
  std::wstring block;
  for (const auto& [name, value] : variables)
    block += WideFromUtf8(name) + L"=" + WideFromUtf8(value) + L'\0';
  block += L'\0';

  std::wstring binary = WideFromUtf8(TessivarBinary());
  std::wstring command_line = Quoted(binary);
  for (const std::string& argument : arguments)
    command_line += L" " + Quoted(WideFromUtf8(argument));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  std::wstring directory = WideFromUtf8(working_dir);
  BOOL started = CreateProcessW(binary.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                directory.c_str(), &startup, &process);
  // The child has its own copies; the pipes end once it has closed them.
  CloseHandle(err_write);
  if (out_write != nullptr) CloseHandle(out_write);
  CloseHandle(null_input);
  ProcessResult result;
  if (!started) {
    CloseHandle(err_read);
    if (out_read != nullptr) CloseHandle(out_read);
    throw std::runtime_error("cannot start " + TessivarBinary());
  }
  std::thread err_reader(ReadToEnd, err_read, std::ref(result.err));
  if (out_read != nullptr) ReadToEnd(out_read, result.out);
  err_reader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  result.exit_code = static_cast<int>(exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

ProcessResult RunProgram(const std::string& working_dir,
                         const std::map<std::string, std::string>& env) {
  return RunProgramWithStdout(working_dir, env, StdoutKind::kPipe);
}

}  // namespace tessivar::testing
