// The speed benchmark. For each size it makes a user file with mkbbs and measures, on that file
// and in the same run:
//   (1) the whole tessivar run, as a child process with stdout to a file (not a terminal);
//   (2) the straightforward reference: a pass that opens the file and reads it with one read call
//       per 1,048-byte record, comparing each active record with plain byte loops;
//   (3) the I/O floor: a pass that only reads the file in 64 KiB blocks and touches each
//       record's activity word.
// (2) and (3) make one pass per active user, as many as the run's scans. It prints the times,
// (1)/(3), (2)/(1), the peak memory of (1), the growth from size to size, a cross-check of the
// matches, what mapping the file instead of copying it would gain, and, when tmux is there, the
// same run on an 80x25 terminal against the text-mode run.
//
//   tessivar_bench --tessivar BIN --mkbbs BIN [--sizes 1000,5000,20000] [--repeat N]
//                  [--reference-passes N] [--reference-sample N] [--terminal-users N]
//                  [--mapping-probe no] [--work DIR]
//
// Everything runs on one thread, one measurement at a time. Times are wall-clock seconds, the
// best of --repeat runs for (1), (3) and the terminal run. The reference runs once: in full up to
// --reference-passes passes (5000), above that over --reference-sample passes (1000) spread over
// the file, scaled to the full count and marked so.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kRecordSize = 1048;
constexpr size_t kLevelOffset = 373;
constexpr size_t kFloorBlock = 64 * 1024;

struct Options {
  std::string tessivar;
  std::string mkbbs;
  std::vector<int> sizes = {1000, 5000, 20000};
  int repeat = 3;
  int reference_passes = 5000;  ///< more passes than this: (2) runs over a sample
  int reference_sample = 1000;
  int terminal_users = 5000;
  std::string work;
  bool mapping_probe = true;
  /// Internal: time one tessivar run with stdout inherited and write the result to a file (the
  /// terminal measurement runs this inside tmux).
  std::string child_bbs;
  std::string child_result;
};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

[[noreturn]] void FailWithErrno(const std::string& what) {
  Fail(what + ": " + std::strerror(errno));
}

double Now() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// --- Child processes ---------------------------------------------------------------------------

struct ChildResult {
  double seconds = 0;
  double peak_mib = 0;  ///< ru_maxrss of the child
  int exit_code = -1;
};

/// Runs `argv` in `directory` with exactly `env`, stdout to `stdout_path` and stderr to
/// `stderr_path` ("" keeps ours), and measures it from fork to wait4.
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& directory, const std::string& stdout_path,
                     const std::string& stderr_path = "") {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  double start = Now();
  pid_t pid = fork();
  if (pid < 0) FailWithErrno("fork");
  if (pid == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    const std::string* paths[] = {&stdout_path, &stderr_path};
    for (int fd = 1; fd <= 2; ++fd) {
      if (paths[fd - 1]->empty()) continue;
      int out = open(paths[fd - 1]->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, fd) < 0) _exit(126);
      close(out);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) FailWithErrno("wait4");
  }
  ChildResult result;
  result.seconds = Now() - start;
  result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

/// The host directory that holds the BBS of `users` users under `work`.
struct Bbs {
  std::string scratch;    ///< drive C:
  std::string directory;  ///< C:\BBS, the working directory of the run
  std::string user_file;
};

Bbs MakeBbs(const Options& options, int users) {
  Bbs bbs;
  bbs.scratch = options.work + "/users-" + std::to_string(users);
  bbs.directory = bbs.scratch + "/BBS";
  bbs.user_file = bbs.directory + "/DATA/USERFILE.DAT";
  fs::remove_all(bbs.scratch);
  fs::create_directories(bbs.scratch);
  ChildResult made =
      RunChild({options.mkbbs, "--out", bbs.directory, "--users", std::to_string(users), "--seed",
                "1995", "--data-dir", "C:\\BBS\\DATA\\"},
               {}, "", "/dev/null");
  if (made.exit_code != 0) Fail("mkbbs failed for " + std::to_string(users) + " users");
  return bbs;
}

std::vector<std::string> RunEnvironment(const Bbs& bbs) {
  return {"TESSIVAR_DRIVES=C=" + bbs.scratch, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
}

/// (1): the whole run with stdout to a file.
ChildResult MeasureRun(const Options& options, const Bbs& bbs) {
  ChildResult run =
      RunChild({options.tessivar}, RunEnvironment(bbs), bbs.directory, bbs.scratch + "/screen.txt");
  if (run.exit_code != 0) Fail("tessivar exited with " + std::to_string(run.exit_code));
  return run;
}

// --- The in-process passes ---------------------------------------------------------------------

int OpenUserFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailWithErrno("open " + path);
  return fd;
}

/// (3): one pass that reads the whole file in 64 KiB blocks into one buffer and touches each
/// record's activity word; returns the sum of those bytes so none of it can be left out.
uint64_t FloorPass(const std::string& path, char* block) {
  int fd = OpenUserFile(path);
  uint64_t sum = 0;
  uint64_t offset = 0;
  uint64_t next_word = kLevelOffset;  // file offset of the next activity word
  for (;;) {
    ssize_t got = pread(fd, block, kFloorBlock, static_cast<off_t>(offset));
    if (got < 0) FailWithErrno("read " + path);
    if (got == 0) break;
    uint64_t end = offset + static_cast<uint64_t>(got);
    // A word that straddles two blocks is touched by its first byte.
    for (; next_word < end; next_word += kRecordSize) {
      sum += static_cast<unsigned char>(block[next_word - offset]);
      if (next_word + 1 < end) sum += static_cast<unsigned char>(block[next_word + 1 - offset]);
    }
    offset = end;
  }
  close(fd);
  return sum;
}

char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool FoldedEqual(const char* a, const char* b, size_t width) {
  for (size_t i = 0; i < width; ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool PhoneMatches(const char* phone, const char* examined) {
  bool blank = true;
  for (size_t i = 0; i < 12; ++i) blank = blank && phone[i] == ' ';
  return !blank && (std::memcmp(phone, examined + 165, 12) == 0 ||
                    std::memcmp(phone, examined + 177, 12) == 0);
}

/// (2): the scan as written, for examined user `n`: the file opened, then read with one read call
/// per record into one record buffer, each active other record compared field by field. Returns
/// the number of matching records.
uint64_t ReferencePass(const std::string& path, int n) {
  char examined[kRecordSize];
  char candidate[kRecordSize];
  int fd = OpenUserFile(path);
  if (pread(fd, examined, kRecordSize, static_cast<off_t>(n - 1) * kRecordSize) !=
      static_cast<ssize_t>(kRecordSize)) {
    FailWithErrno("read " + path);
  }
  uint64_t matches = 0;
  int k = 0;
  while (read(fd, candidate, kRecordSize) == static_cast<ssize_t>(kRecordSize)) {
    ++k;
    if (k == n) continue;
    int16_t level;
    std::memcpy(&level, candidate + kLevelOffset, sizeof level);
    if (level <= 0) continue;
    bool found = FoldedEqual(candidate, examined, 40);
    found = FoldedEqual(candidate + 40, examined + 40, 40) || found;
    found = PhoneMatches(candidate + 165, examined) || found;
    found = PhoneMatches(candidate + 177, examined) || found;
    found = FoldedEqual(candidate + 189, examined + 189, 8) || found;
    if (found) ++matches;
  }
  close(fd);
  return matches;
}

struct ReferenceResult {
  double seconds = 0;  ///< scaled to one pass per user
  int passes = 0;      ///< passes actually made
  uint64_t matches = 0;
};

/// The users the run scans: those whose activity word is not 0. (2) and (3) make one pass for
/// each of them, as the run does.
std::vector<int> ActiveUsers(const Bbs& bbs) {
  std::ifstream file(bbs.user_file, std::ios::binary);
  std::vector<char> record(kRecordSize);
  std::vector<int> active;
  for (int n = 1; file.read(record.data(), kRecordSize); ++n) {
    int16_t level;
    std::memcpy(&level, record.data() + kLevelOffset, sizeof level);
    if (level != 0) active.push_back(n);
  }
  return active;
}

ReferenceResult MeasureReference(const Bbs& bbs, const std::vector<int>& active, int max_passes) {
  ReferenceResult result;
  int all = static_cast<int>(active.size());
  result.passes = std::min(all, max_passes);
  double start = Now();
  // Sampled passes are spread evenly over the file, so they examine users of every part of it.
  for (int i = 0; i < result.passes; ++i) {
    int n = active[static_cast<size_t>(static_cast<int64_t>(i) * all / result.passes)];
    result.matches += ReferencePass(bbs.user_file, n);
  }
  result.seconds = (Now() - start) * all / result.passes;
  return result;
}

double MeasureFloor(const Bbs& bbs, const std::vector<int>& active) {
  std::vector<char> block(kFloorBlock);
  uint64_t sum = 0;
  double start = Now();
  for (size_t i = 0; i < active.size(); ++i) sum += FloorPass(bbs.user_file, block.data());
  double seconds = Now() - start;
  if (sum == 42) std::cout << "";  // keeps the sum alive
  return seconds;
}

/// The number of Dupe lines in the run's report: the matches of the whole run.
uint64_t ReportedMatches(const Bbs& bbs) {
  std::ifstream report(bbs.directory + "/DATA/TESSIVAR.TXT", std::ios::binary);
  std::string line;
  uint64_t count = 0;
  while (std::getline(report, line)) count += line.rfind("Dupe:", 0) == 0 ? 1 : 0;
  return count;
}

// --- Mapping instead of copying ----------------------------------------------------------------
//
// The scan copies the file into a small buffer. Mapping it instead would copy nothing; these
// passes show what that would gain, on the file as mkbbs wrote it (in one go) and on the same
// bytes written record by record, as a BBS writes its user file. The page cache holds the first
// in large blocks, which a mapping can take whole, and the second page by page.

uint64_t TouchRecords(const char* records, size_t bytes) {
  uint64_t sum = 0;
  for (size_t at = 0; at + kRecordSize <= bytes; at += kRecordSize) {
    uint64_t handle, name, phones, password;
    std::memcpy(&handle, records + at, 8);
    std::memcpy(&name, records + at + 40, 8);
    std::memcpy(&phones, records + at + 165, 8);
    std::memcpy(&password, records + at + 189, 8);
    sum +=
        handle ^ name ^ phones ^ password ^ static_cast<unsigned char>(records[at + kLevelOffset]);
  }
  return sum;
}

/// One pass that copies 250-record blocks into one buffer, as the scan does.
uint64_t CopyingPass(const std::string& path, char* block) {
  constexpr size_t kBlock = 250 * kRecordSize;
  int fd = OpenUserFile(path);
  uint64_t sum = 0;
  for (off_t offset = 0;; offset += static_cast<off_t>(kBlock)) {
    ssize_t got = pread(fd, block, kBlock, offset);
    if (got < 0) FailWithErrno("read " + path);
    sum += TouchRecords(block, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < kBlock) break;
  }
  close(fd);
  return sum;
}

/// One pass that maps the file in windows of `window` bytes at multiples of `window`, each with
/// the records that start in it (a record may run on into the next window's first page).
uint64_t MappingPass(const std::string& path, size_t window) {
  int fd = OpenUserFile(path);
  struct stat info;
  if (fstat(fd, &info) != 0) FailWithErrno("stat " + path);
  size_t size = static_cast<size_t>(info.st_size);
  uint64_t sum = 0;
  size_t record = 0;
  for (size_t base = 0; base < size; base += window) {
    size_t length = std::min(window + kRecordSize, size - base);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(base));
    if (mapped == MAP_FAILED) FailWithErrno("mmap " + path);
    const char* bytes = static_cast<const char*>(mapped);
    for (; record * kRecordSize < base + window && (record + 1) * kRecordSize <= size; ++record) {
      sum += TouchRecords(bytes + (record * kRecordSize - base), kRecordSize);
    }
    munmap(mapped, length);
  }
  close(fd);
  return sum;
}

void ProbeMapping(const Bbs& bbs, int users) {
  std::string rewritten = bbs.scratch + "/record-by-record.dat";
  {
    std::ifstream in(bbs.user_file, std::ios::binary);
    int out = open(rewritten.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) FailWithErrno("create " + rewritten);
    std::vector<char> record(kRecordSize);
    while (in.read(record.data(), kRecordSize)) {
      if (write(out, record.data(), kRecordSize) != static_cast<ssize_t>(kRecordSize)) {
        FailWithErrno("write " + rewritten);
      }
    }
    close(out);
  }
  constexpr int kPasses = 200;
  std::vector<char> block(250 * kRecordSize);
  std::cout << "\nMapping instead of copying, " << users << " users, ms per pass (" << kPasses
            << " passes each, taking turns):\n";
  for (const std::string* path : {&bbs.user_file, static_cast<const std::string*>(&rewritten)}) {
    double copying = 0, window = 0, whole = 0;
    uint64_t sum = 0;
    for (int i = 0; i < kPasses; ++i) {
      double start = Now();
      sum += CopyingPass(*path, block.data());
      double copied = Now();
      sum += MappingPass(*path, 2u << 20);
      double mapped = Now();
      sum += MappingPass(*path, size_t{1} << 40);
      copying += copied - start;
      window += mapped - copied;
      whole += Now() - mapped;
    }
    if (sum == 42) std::cout << "";
    std::cout << "  "
              << (path == &rewritten ? "written record by record" : "written in one go      ")
              << ": copying " << Fixed(copying / kPasses * 1e3, 3) << ", mapped 2 MiB windows "
              << Fixed(window / kPasses * 1e3, 3) << ", mapped whole "
              << Fixed(whole / kPasses * 1e3, 3) << "\n";
  }
  fs::remove(rewritten);
}

// --- The terminal run --------------------------------------------------------------------------

bool HaveTmux() {
  return RunChild({"/bin/sh", "-c", "command -v tmux"}, {"PATH=/usr/bin:/bin"}, "", "/dev/null")
             .exit_code == 0;
}

/// The internal mode: one run with stdout inherited (the tmux pane), its result written as
/// "seconds peak exit" to a file that appears whole.
int TimeChildRun(const Options& options) {
  Bbs bbs;
  bbs.directory = options.child_bbs;
  bbs.scratch = fs::path(options.child_bbs).parent_path().string();
  std::vector<std::string> env = RunEnvironment(bbs);
  if (const char* term = std::getenv("TERM")) env.push_back(std::string("TERM=") + term);
  ChildResult run = RunChild({options.tessivar}, env, bbs.directory, "");
  std::string partial = options.child_result + ".part";
  {
    std::ofstream out(partial);
    out << run.seconds << " " << run.peak_mib << " " << run.exit_code << "\n";
  }
  fs::rename(partial, options.child_result);
  return 0;
}

/// The same run on an 80x25 tmux terminal of our own (its own server socket), best of `repeat`.
ChildResult MeasureTerminalRun(const Options& options, const Bbs& bbs, const std::string& self) {
  std::string socket = "tessivar-bench-" + std::to_string(getpid());
  std::vector<std::string> tmux_env = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                       "TMUX_TMPDIR=" + options.work};
  ChildResult best;
  best.seconds = 1e300;
  for (int r = 0; r < options.repeat; ++r) {
    std::string result_path = options.work + "/terminal-result";
    fs::remove(result_path);
    std::string command = "'" + self + "' --tessivar '" + options.tessivar + "' --child-bbs '" +
                          bbs.directory + "' --child-result '" + result_path + "'";
    ChildResult started = RunChild({"/usr/bin/env", "tmux", "-L", socket, "new-session", "-d", "-x",
                                    "80", "-y", "25", command},
                                   tmux_env, "", "/dev/null");
    if (started.exit_code != 0) Fail("tmux could not start a session");
    double deadline = Now() + 600;
    while (!fs::exists(result_path)) {
      if (Now() > deadline) Fail("the terminal run did not finish in 10 minutes");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(result_path);
    ChildResult run;
    in >> run.seconds >> run.peak_mib >> run.exit_code;
    if (run.exit_code != 0)
      Fail("tessivar on the terminal exited with " + std::to_string(run.exit_code));
    if (run.seconds < best.seconds) best = run;
    // The session ends with the run; this only makes sure that our server is gone.
    RunChild({"/usr/bin/env", "tmux", "-L", socket, "kill-server"}, tmux_env, "", "/dev/null",
             "/dev/null");
  }
  return best;
}

// --- Printing ----------------------------------------------------------------------------------

struct SizeResult {
  int users = 0;
  int passes = 0;  ///< active users: the scans of the run, the passes of (2) and (3)
  double file_mib = 0;
  ChildResult run;  ///< best of the runs; peak is the largest seen
  ReferenceResult reference;
  double floor = 0;
  uint64_t reported_matches = 0;
};

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

void PrintTable(const Options& options, const std::vector<SizeResult>& results) {
  std::cout << "\n"
            << Pad("users", 7) << Pad("file MiB", 10) << Pad("(1) run s", 11)
            << Pad("(2) ref s", 11) << Pad("(3) floor s", 13) << Pad("(1)/(3)", 9)
            << Pad("(2)/(1)", 9) << Pad("peak MiB", 10) << "\n";
  for (const SizeResult& r : results) {
    std::string reference =
        Fixed(r.reference.seconds, 3) + (r.reference.passes < r.passes ? "*" : "");
    std::cout << Pad(std::to_string(r.users), 7) << Pad(Fixed(r.file_mib, 1), 10)
              << Pad(Fixed(r.run.seconds, 3), 11) << Pad(reference, 11)
              << Pad(Fixed(r.floor, 3), 13) << Pad(Fixed(r.run.seconds / r.floor, 2), 9)
              << Pad(Fixed(r.reference.seconds / r.run.seconds, 1), 9)
              << Pad(Fixed(r.run.peak_mib, 2), 10) << "\n";
  }
  for (const SizeResult& r : results) {
    if (r.reference.passes < r.passes) {
      std::cout << "* (2) at " << r.users << " users: measured over " << r.reference.passes
                << " of " << r.passes << " passes (spread over the file) and scaled x"
                << Fixed(static_cast<double>(r.passes) / r.reference.passes, 1) << "\n";
    }
  }
  std::cout << "(2), (3): one pass per active user, as many as the run's scans (";
  for (size_t i = 0; i < results.size(); ++i) {
    std::cout << (i > 0 ? ", " : "") << results[i].passes << " of " << results[i].users;
  }
  std::cout << ").\n(1), (3): best of " << options.repeat
            << " runs; peak: the largest ru_maxrss of (1) seen.\n";

  std::cout << "\nGrowth from size to size (a quadratic scan grows with the square):\n";
  for (size_t i = 1; i < results.size(); ++i) {
    const SizeResult& a = results[i - 1];
    const SizeResult& b = results[i];
    double square = std::pow(static_cast<double>(b.users) / a.users, 2);
    std::cout << "  " << a.users << " -> " << b.users << ": (1) x"
              << Fixed(b.run.seconds / a.run.seconds, 1) << ", (2) x"
              << Fixed(b.reference.seconds / a.reference.seconds, 1) << ", (3) x"
              << Fixed(b.floor / a.floor, 1) << "; users squared x" << Fixed(square, 1) << "; peak "
              << (b.run.peak_mib >= a.run.peak_mib ? "+" : "")
              << Fixed(b.run.peak_mib - a.run.peak_mib, 2) << " MiB\n";
  }

  std::cout << "\nCross-check: matches found by (2) against Dupe lines in the report of (1):\n";
  for (const SizeResult& r : results) {
    if (r.reference.passes < r.passes) {
      std::cout << "  " << r.users << " users: (2) sampled, not compared\n";
    } else {
      std::cout << "  " << r.users << " users: " << r.reference.matches << " and "
                << r.reported_matches
                << (r.reference.matches == r.reported_matches ? " (same)" : " (DIFFERENT)") << "\n";
    }
  }

  std::cout << "\nTargets at 5000 and 20000 users:\n";
  const SizeResult* base = nullptr;
  for (const SizeResult& r : results) {
    if (r.users == 1000) base = &r;
  }
  for (const SizeResult& r : results) {
    if (r.users != 5000 && r.users != 20000) continue;
    double over_floor = r.run.seconds / r.floor;
    double speedup = r.reference.seconds / r.run.seconds;
    std::cout << "  " << r.users << ": (1)/(3) = " << Fixed(over_floor, 2) << " <= 1.25 "
              << (over_floor <= 1.25 ? "met" : "MISSED") << "; (2)/(1) = " << Fixed(speedup, 1)
              << " >= 10 " << (speedup >= 10 ? "met" : "MISSED");
    if (base != nullptr) {
      double growth = r.run.peak_mib - base->run.peak_mib;
      std::cout << "; peak " << Fixed(growth, 2) << " MiB over 1000 users' (within 1) "
                << (std::abs(growth) <= 1.0 ? "met" : "MISSED");
    }
    std::cout << "\n";
  }
}

// --- Arguments and main ------------------------------------------------------------------------

int ParseCount(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) {
    Fail("not a positive count: " + text);
  }
  return value;
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (i + 1 >= argc) Fail("missing value after " + name);
    std::string value = argv[++i];
    if (name == "--tessivar") {
      options.tessivar = value;
    } else if (name == "--mkbbs") {
      options.mkbbs = value;
    } else if (name == "--sizes") {
      options.sizes.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) options.sizes.push_back(ParseCount(item));
    } else if (name == "--repeat") {
      options.repeat = ParseCount(value);
    } else if (name == "--reference-passes") {
      options.reference_passes = ParseCount(value);
    } else if (name == "--reference-sample") {
      options.reference_sample = ParseCount(value);
    } else if (name == "--terminal-users") {
      options.terminal_users = ParseCount(value);
    } else if (name == "--mapping-probe") {
      options.mapping_probe = value != "no";
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--child-bbs") {
      options.child_bbs = value;
    } else if (name == "--child-result") {
      options.child_result = value;
    } else {
      Fail("unknown option " + name);
    }
  }
  if (options.tessivar.empty()) Fail("--tessivar BIN is needed");
  return options;
}

int Benchmark(Options options, const std::string& self) {
  if (options.mkbbs.empty()) Fail("--mkbbs BIN is needed");
  bool own_work = options.work.empty();
  if (own_work) {
    std::string pattern = (fs::temp_directory_path() / "tessivar-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) FailWithErrno("mkdtemp");
    options.work = pattern;
  }
  options.tessivar = fs::absolute(options.tessivar).string();
  options.mkbbs = fs::absolute(options.mkbbs).string();

  std::cout << "Tessivar benchmark on " << Machine() << ", " << std::thread::hardware_concurrency()
            << " CPUs (one used)\n"
            << "tessivar: " << options.tessivar << "\n";

  std::vector<SizeResult> results;
  Bbs terminal_bbs;
  Bbs largest_bbs;
  double terminal_text_seconds = 0;
  for (int users : options.sizes) {
    SizeResult r;
    r.users = users;
    Bbs bbs = MakeBbs(options, users);
    r.file_mib = static_cast<double>(fs::file_size(bbs.user_file)) / (1024.0 * 1024.0);
    std::cout << "  " << users << " users..." << std::flush;
    FloorPass(bbs.user_file, std::vector<char>(kFloorBlock).data());  // into the page cache
    std::vector<int> active = ActiveUsers(bbs);
    r.passes = static_cast<int>(active.size());
    r.run.seconds = 1e300;
    r.floor = 1e300;
    double peak = 0;
    // (1) and (3) take turns, so that a disturbance of the machine falls on both alike.
    for (int i = 0; i < options.repeat; ++i) {
      ChildResult run = MeasureRun(options, bbs);
      peak = std::max(peak, run.peak_mib);
      if (run.seconds < r.run.seconds) r.run = run;
      r.floor = std::min(r.floor, MeasureFloor(bbs, active));
    }
    r.run.peak_mib = peak;
    r.reported_matches = ReportedMatches(bbs);
    int reference_passes =
        r.passes <= options.reference_passes ? r.passes : options.reference_sample;
    r.reference = MeasureReference(bbs, active, reference_passes);
    std::cout << " (1) " << Fixed(r.run.seconds, 3) << " s, (2) " << Fixed(r.reference.seconds, 3)
              << " s, (3) " << Fixed(r.floor, 3) << " s\n";
    if (users == options.terminal_users) {
      terminal_bbs = bbs;
      terminal_text_seconds = r.run.seconds;
    }
    if (users == options.sizes.back()) {
      largest_bbs = bbs;
    } else if (users != options.terminal_users) {
      fs::remove_all(bbs.scratch);
    }
    results.push_back(r);
  }
  PrintTable(options, results);
  if (options.mapping_probe) ProbeMapping(largest_bbs, options.sizes.back());
  if (options.sizes.back() != options.terminal_users) fs::remove_all(largest_bbs.scratch);

  std::cout << "\nTerminal: the " << options.terminal_users << "-user run on an 80x25 tmux pane";
  if (terminal_bbs.directory.empty()) {
    std::cout << ": not measured (that size is not among --sizes)\n";
  } else if (!HaveTmux()) {
    std::cout << ": not measured (no tmux)\n";
  } else {
    ChildResult terminal = MeasureTerminalRun(options, terminal_bbs, self);
    double ratio = terminal.seconds / terminal_text_seconds;
    std::cout << " took " << Fixed(terminal.seconds, 3) << " s (best of " << options.repeat
              << "), text mode " << Fixed(terminal_text_seconds, 3) << " s: x" << Fixed(ratio, 2)
              << " <= 1.5 " << (ratio <= 1.5 ? "met" : "MISSED") << "\n";
  }
  if (own_work) fs::remove_all(options.work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = ParseArguments(argc, argv);
    if (!options.child_bbs.empty()) return TimeChildRun(options);
    return Benchmark(options, fs::canonical("/proc/self/exe").string());
  } catch (const std::exception& error) {
    std::cerr << "tessivar_bench: " << error.what() << "\n";
    return 2;
  }
}
