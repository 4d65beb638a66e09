#include "support/fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/run.h"
#include "util/strings.h"

namespace tessivar::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tessivar-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only directories made by fault tests must become writable before they can be emptied.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path + "/" + std::string(relative);
}

void WriteFile(const std::string& host_path, std::string_view bytes) {
  fs::path p(host_path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

std::string ReadFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& host_path) {
  return fs::exists(host_path);
}

namespace {

void Fill(char* field, size_t width, std::string_view value) {
  std::memset(field, ' ', width);
  std::memcpy(field, value.data(), std::min(width, value.size()));
}

}  // namespace

UserRec MakeUser(std::string_view handle, std::string_view real_name, std::string_view phone1,
                 std::string_view phone2, std::string_view password, int16_t active_level) {
  UserRec user;
  std::memset(&user, 0, sizeof user);
  Fill(user.Handle, sizeof user.Handle, handle);
  Fill(user.RealName, sizeof user.RealName, real_name);
  Fill(user.Phone1, sizeof user.Phone1, phone1);
  Fill(user.Phone2, sizeof user.Phone2, phone2);
  Fill(user.Password, sizeof user.Password, password);
  user.ActiveLevel = active_level;
  return user;
}

std::string UserFileBytes(const std::vector<UserRec>& users) {
  std::string bytes;
  for (const UserRec& user : users) {
    bytes.append(reinterpret_cast<const char*>(&user), sizeof user);
  }
  return bytes;
}

std::string SysPathsBytes(std::string_view data_dir) {
  SysPathsRec paths;
  std::memset(&paths, 0, sizeof paths);
  Fill(paths.DataDir, sizeof paths.DataDir, data_dir);
  return std::string(reinterpret_cast<const char*>(&paths), sizeof paths);
}

HostEnvironment TestEnvironment(const std::string& working_dir, RunDate date) {
  HostEnvironment environment;
  environment.working_dir = working_dir;
  environment.date = date;
  return environment;
}

void PrepareState(RunState& state, const HostEnvironment& environment, ConsoleMode mode,
                  std::string* captured) {
  std::string error;
  if (!SetUpDosFs(state.fs, environment.drives_variable, environment.working_dir, error)) {
    throw std::runtime_error(error);
  }
  state.PathVariable = DosPathList(state.fs, environment.path_variable);
  state.date = environment.date;
  state.console.mode = mode;
  state.console.utf8 = environment.utf8_locale;
  state.console.colour = !environment.no_color;
  if (captured != nullptr) {
    state.console.sink = [captured](std::string_view bytes) { captured->append(bytes); };
  }
}

void MakeBbs(const TempDir& dir, std::string_view data_dir_field, const std::string& data_dir_host,
             const std::vector<UserRec>& users, std::string_view options) {
  WriteFile(dir / "SYSPATHS.CFG", SysPathsBytes(data_dir_field));
  WriteFile(data_dir_host + "/USERFILE.DAT", UserFileBytes(users));
  WriteFile(dir / "TESSIVAR.CFG", options);
}

namespace {

std::string DrainPipes(int out_fd, int err_fd, std::string& err) {
  std::string out;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  return out;
}

}  // namespace

ProcessResult RunProgram(const std::string& working_dir,
                         const std::map<std::string, std::string>& env) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> entries;
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = TessivarBinary();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (chdir(working_dir.c_str()) != 0) _exit(126);
    char* argv[] = {binary.data(), nullptr};
    execve(binary.c_str(), argv, envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  result.out = DrainPipes(out_pipe[0], err_pipe[0], result.err);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string TessivarBinary() {
  return TESSIVAR_BINARY;
}
std::string MkbbsBinary() {
  return MKBBS_BINARY;
}

}  // namespace tessivar::testing
