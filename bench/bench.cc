// The speed benchmark. For each size it makes a BBS with mkbbs in the usual layout (the main
// directory C:\BBS with the directories its paths record names, the user file in C:\BBS\DATA),
// about 30% of the users duplicates, and measures, on that file and in the same run:
//   (1) the whole tessivar run, as a child process with stdout to a file (not a terminal);
//   (2) the straightforward reference: a pass that opens the file and reads it with one read call
//       per 1,048-byte record, comparing each active record with plain byte loops;
//   (3) the copy floor: a pass that only reads the file in 64 KiB blocks and touches each
//       record's activity word;
//   (4) the one-read limit (bench/one_read.cc): a lean program that reads the file once, gives
//       each distinct value a group id, merges an examined user's flat group lists and writes the
//       same report and restrict list, which are checked to be (1)'s byte for byte.
// (2) and (3) make one pass per active user, as many as the run's scans. (1) and (4) take turns
// at least five times (three at 500,000 users and more) and are compared by their medians, since
// the limit itself varies by twice on a shared machine. It prints the times
// with the number of Dupe lines of the report beside them, (1)/(3), (2)/(1), the peak memory of
// (1), the growth from size to size, a cross-check of the matches, and the targets. At the
// terminal size (5,000 users) it also runs (1) with TESSIVAR_REREAD=1 (every pass reads the file)
// and, when tmux is there, the same run on an 80x25 terminal against the text-mode run; at
// --changing-users (50,000) (1) with the user file rewritten every 50 ms (each time one record
// with the bytes it holds, so the report stays the same) by turns with the unchanged run, compared
// by their medians; their reports are compared with that of (1).
//
//   tessivar_bench --tessivar BIN --mkbbs BIN [--one-read BIN] [--sizes 1000,5000,20000,50000]
//                  [--repeat N] [--limit-runs N]
//                  [--reference-passes N] [--reference-sample N] [--terminal-users N]
//                  [--changing-users N]
//                  [--duplicates PERCENT] [--mapping-probe no] [--alike yes|no|only]
//                  [--week only] [--reread only] [--work DIR]
//
// With the opt-in keys (--alike yes, the default, up to 50,000 users; --alike only measures
// nothing else): (1) with the options file as mkbbs writes it and (1) with ALIKE=YES added, and
// likewise with CSV=YES, taking turns --repeat times, compared by the best time per line of their
// reports (the alike comparisons add entries and Dupe lines), with their peak memory.
//
// --week only measures the keys for a sysop's nightly runs and nothing else: (1) as mkbbs sets it
// up against (1) with LOG=YES, SUMMARY=YES, REPEATS=NO and KNOWN=YES (a TESSIVAR.OK of a hundred
// lines made from the report), by turns, each from no restrict list and no log; medians.
//
// --reread only measures (1) with TESSIVAR_REREAD=1 against (3) at each size and nothing else: by
// turns, --repeat of each, medians; every run's files checked against the run without it.
//
// Everything runs on one thread, one measurement at a time. Times are wall-clock seconds, the
// best of --repeat runs for (1), (3) and the terminal run. The reference runs once: in full up to
// --reference-passes passes (5000), above that over --reference-sample passes (1000; above
// 50,000 users fewer, by the square of the size) spread over the file, scaled to the full count
// and marked so; the floor likewise above 20,000 passes.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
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
  std::string one_read;  ///< (4); empty: not measured
  int limit_runs = 5;    ///< turns of (1) and (4), for their medians
  std::vector<int> sizes = {1000, 5000, 20000, 50000};
  int repeat = 3;
  int reference_passes = 5000;  ///< more passes than this: (2) runs over a sample
  int reference_sample = 1000;
  int floor_passes = 20000;  ///< more passes than this: (3) runs over a sample
  int floor_sample = 2000;
  int terminal_users = 5000;
  /// The size at which the run is also measured with the file rewritten every 50 ms.
  int changing_users = 50000;
  int duplicates = 30;  ///< mkbbs --duplicates
  std::string work;
  bool mapping_probe = true;
  /// "yes": the alike comparisons are measured too; "no": they are not; "only": nothing else.
  std::string alike = "yes";
  /// "only": the keys for every night against the run without them, and nothing else.
  std::string week = "no";
  /// --reread only: (3) and the run with TESSIVAR_REREAD=1, and nothing else.
  bool reread_only = false;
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

/// The passes a sampled measurement makes at `users` users: `sample` up to 50,000 users, and
/// fewer above, by the square of the size, so that a pass over a large file (each as long as the
/// file) keeps the measurement to minutes; never fewer than 10.
int SampledPasses(int sample, int users) {
  if (users <= 50000) return sample;
  double scale = 50000.0 / users;
  return std::max(10, static_cast<int>(sample * scale * scale));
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

/// A child's peak is measured by a small launcher (this program run as `--launch RESULT_PATH
/// PROGRAM ARGS...`) that starts it: a child forked straight from the benchmark would count the
/// benchmark's own memory at the fork in its ru_maxrss, and the benchmark grows as it reads
/// large reports. The launcher writes "SECONDS MAXRSS_KB STATUS" to RESULT_PATH.
int Launch(int argc, char** argv) {
  if (argc < 4) return 2;
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[3], argv + 3);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 2;
  }
  double seconds = Now() - start;
  std::ofstream(argv[2]) << std::setprecision(9) << seconds << " " << usage.ru_maxrss << " "
                         << status << "\n";
  return 0;
}

std::string self_path;  ///< this program, which launches the children it measures

/// Runs `argv` in `directory` with exactly `env`, stdout to `stdout_path` and stderr to
/// `stderr_path` ("" keeps ours), and measures it from its launcher's fork to wait4 (Launch).
ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& directory, const std::string& stdout_path,
                     const std::string& stderr_path = "") {
  std::string result_path =
      (fs::temp_directory_path() / ("tessivar-bench-launch-" + std::to_string(getpid()))).string();
  std::vector<char*> args;
  std::string launch = "--launch";
  args.push_back(const_cast<char*>(self_path.c_str()));
  args.push_back(const_cast<char*>(launch.c_str()));
  args.push_back(const_cast<char*>(result_path.c_str()));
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
  // The launcher's own figures, when it ran: those of the program alone.
  std::ifstream launched(result_path);
  double seconds = 0;
  long maxrss_kb = 0;
  int child_status = 0;
  if (result.exit_code == 0 && launched >> seconds >> maxrss_kb >> child_status) {
    result.seconds = seconds;
    result.peak_mib = static_cast<double>(maxrss_kb) / 1024.0;
    result.exit_code =
        WIFEXITED(child_status) ? WEXITSTATUS(child_status) : 128 + WTERMSIG(child_status);
  }
  std::remove(result_path.c_str());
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
  ChildResult made = RunChild(
      {options.mkbbs, "--out", bbs.directory, "--users", std::to_string(users), "--seed", "1995",
       "--data-dir", "C:\\BBS\\DATA\\", "--duplicates", std::to_string(options.duplicates)},
      {}, "", "/dev/null");
  if (made.exit_code != 0) Fail("mkbbs failed for " + std::to_string(users) + " users");
  // The main directory as a BBS has it: the directories its paths record names and the programs,
  // so that a look for the user file there lists a directory of some size.
  for (const char* dir : {"MSGS", "FILES", "TEXT", "MENUS", "DOORS", "TEMP", "LOGS"}) {
    fs::create_directories(bbs.directory + "/" + dir);
  }
  for (const char* file :
       {"TAVU.EXE", "TAVU.OVR", "CONFIG.EXE", "USEREDIT.EXE", "NODE1.BAT", "NODE2.BAT",
        "EVENTS.DAT", "PROTOCOL.DAT", "MODEM.CFG", "NEWUSER.TXT", "TESSIVAR.EXE", "README.TXT"}) {
    std::ofstream(bbs.directory + "/" + file) << file << "\r\n";
  }
  return bbs;
}

std::vector<std::string> RunEnvironment(const Bbs& bbs) {
  return {"TESSIVAR_DRIVES=C=" + bbs.scratch, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
}

/// (1): the whole run with stdout to a file; `extra` is added to the environment.
ChildResult MeasureRun(const Options& options, const Bbs& bbs,
                       const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env = RunEnvironment(bbs);
  env.insert(env.end(), extra.begin(), extra.end());
  ChildResult run = RunChild({options.tessivar}, env, bbs.directory, bbs.scratch + "/screen.txt");
  if (run.exit_code != 0) Fail("tessivar exited with " + std::to_string(run.exit_code));
  return run;
}

/// Rewrites one record of the user file every `period` seconds while it lives, each time with
/// the bytes the record holds (the next record each time): the file's times change and its
/// contents do not, as when the BBS saves a user who changed nothing.
struct Toucher {
  std::atomic<bool> stop{false};
  std::atomic<int> touches{0};
  std::thread thread;

  Toucher(const std::string& path, double period) {
    thread = std::thread([this, path, period] {
      int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return;
      struct stat info {};
      fstat(fd, &info);
      off_t records = info.st_size / static_cast<off_t>(kRecordSize);
      std::vector<char> record(kRecordSize);
      // The first rewrite half a period in, so that a run shorter than a period still meets one.
      double wait = period / 2;
      for (off_t k = 0; !stop.load(); k = (k + 1) % std::max<off_t>(records, 1)) {
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        wait = period;
        off_t at = k * static_cast<off_t>(kRecordSize);
        if (pread(fd, record.data(), kRecordSize, at) == static_cast<ssize_t>(kRecordSize) &&
            pwrite(fd, record.data(), kRecordSize, at) == static_cast<ssize_t>(kRecordSize)) {
          ++touches;
        }
      }
      close(fd);
    });
  }
  ~Toucher() {
    stop = true;
    thread.join();
  }
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

/// Calls `take` with the file's bytes in pieces of 1 MiB, so that a report of gigabytes (500,000
/// users) is never held whole.
template <typename Take>
void ReadInPieces(const std::string& path, Take take) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> piece(1 << 20);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    take(std::string_view(piece.data(), static_cast<size_t>(got)));
  }
}

/// What a file's bytes are, for comparing one run's outputs with another's: its size and a hash
/// of each piece, combined in order ("missing" when it is not there).
std::string Digest(const std::string& path) {
  if (!fs::exists(path)) return "missing";
  uint64_t size = 0, hash = 1469598103934665603ull;
  ReadInPieces(path, [&](std::string_view piece) {
    size += piece.size();
    hash = (hash ^ std::hash<std::string_view>{}(piece)) * 1099511628211ull;
  });
  return std::to_string(size) + ":" + std::to_string(hash);
}

/// The run's three outputs: report, restrict list and the screen as text.
std::string RunOutputs(const Bbs& bbs) {
  return Digest(bbs.directory + "/DATA/TESSIVAR.TXT") + "\f" +
         Digest(bbs.directory + "/DATA/RESTRICT.CBV") + "\f" + Digest(bbs.scratch + "/screen.txt");
}

/// mkbbs makes no restrict list; each run appends to the one the run before it made, so every
/// run starts from none.
void RemoveRestrictList(const Bbs& bbs) {
  fs::remove(bbs.directory + "/DATA/RESTRICT.CBV");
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

struct FloorResult {
  double seconds = 0;  ///< scaled to one pass per user
  int passes = 0;      ///< passes actually made
};

FloorResult MeasureFloor(const Bbs& bbs, const std::vector<int>& active, int max_passes) {
  std::vector<char> block(kFloorBlock);
  FloorResult result;
  result.passes = std::min(static_cast<int>(active.size()), max_passes);
  uint64_t sum = 0;
  double start = Now();
  for (int i = 0; i < result.passes; ++i) sum += FloorPass(bbs.user_file, block.data());
  result.seconds = (Now() - start) * static_cast<double>(active.size()) / result.passes;
  if (sum == 42) std::cout << "";  // keeps the sum alive
  return result;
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
    RemoveRestrictList(bbs);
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
  FloorResult floor;
  uint64_t reported_matches = 0;
  // (4), when measured: the medians of (1) and (4) over their turns.
  bool limit_measured = false;
  double run_median = 0;
  double limit_median = 0;
  bool limit_same = true;  ///< (4)'s report and restrict list were (1)'s at every turn
};

/// The runs beside (1) at the terminal size.
struct ChangingResult {
  bool measured = false;  ///< TESSIVAR_REREAD=1, at the terminal size
  ChildResult reread;
  bool reread_same = false;
  bool touched_measured = false;  ///< the file rewritten every 50 ms, at --changing-users
  ChildResult touched;            ///< median of the runs with the file rewritten
  ChildResult unchanged;          ///< median of the runs beside them, by turns, without
  int touches = 0;                ///< rewrites during the median one
  bool touched_same = false;
};

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown CPU";
}

std::string Verdict(bool met) {
  return met ? "met" : "MISSED";
}

void PrintTable(const Options& options, const std::vector<SizeResult>& results,
                const ChangingResult& changing) {
  std::cout << "\n"
            << Pad("users", 7) << Pad("file MiB", 10) << Pad("Dupe lines", 12)
            << Pad("(1) run s", 11) << Pad("(2) ref s", 11) << Pad("(3) floor s", 13)
            << Pad("(1)/(3)", 9) << Pad("(2)/(1)", 9) << Pad("peak MiB", 10) << "\n";
  for (const SizeResult& r : results) {
    std::string reference =
        Fixed(r.reference.seconds, 3) + (r.reference.passes < r.passes ? "*" : "");
    std::string floor = Fixed(r.floor.seconds, 3) + (r.floor.passes < r.passes ? "*" : "");
    std::cout << Pad(std::to_string(r.users), 7) << Pad(Fixed(r.file_mib, 1), 10)
              << Pad(std::to_string(r.reported_matches), 12) << Pad(Fixed(r.run.seconds, 3), 11)
              << Pad(reference, 11) << Pad(floor, 13)
              << Pad(Fixed(r.run.seconds / r.floor.seconds, 2), 9)
              << Pad(Fixed(r.reference.seconds / r.run.seconds, 1), 9)
              << Pad(Fixed(r.run.peak_mib, 2), 10) << "\n";
    if (changing.touched_measured && r.users == options.changing_users) {
      std::cout << Pad("", 17) << Pad(std::to_string(r.reported_matches), 12)
                << Pad(Fixed(changing.touched.seconds, 3), 11) << Pad("", 24)
                << Pad(Fixed(changing.touched.seconds / r.floor.seconds, 2), 9) << Pad("", 9)
                << Pad(Fixed(changing.touched.peak_mib, 2), 10) << "  file rewritten every 50 ms ("
                << changing.touches << " times; median)\n";
    }
    if (changing.measured && r.users == options.terminal_users) {
      std::cout << Pad("", 17) << Pad(std::to_string(r.reported_matches), 12)
                << Pad(Fixed(changing.reread.seconds, 3), 11) << Pad("", 24)
                << Pad(Fixed(changing.reread.seconds / r.floor.seconds, 2), 9) << Pad("", 9)
                << Pad(Fixed(changing.reread.peak_mib, 2), 10) << "  TESSIVAR_REREAD=1\n";
    }
  }
  for (const SizeResult& r : results) {
    if (r.reference.passes < r.passes) {
      std::cout << "* (2) at " << r.users << " users: measured over " << r.reference.passes
                << " of " << r.passes << " passes (spread over the file) and scaled x"
                << Fixed(static_cast<double>(r.passes) / r.reference.passes, 1) << "\n";
    }
    if (r.floor.passes < r.passes) {
      std::cout << "* (3) at " << r.users << " users: measured over " << r.floor.passes << " of "
                << r.passes << " passes and scaled x"
                << Fixed(static_cast<double>(r.passes) / r.floor.passes, 1) << "\n";
    }
  }
  std::cout << "(2), (3): one pass per active user, as many as the run's scans (";
  for (size_t i = 0; i < results.size(); ++i) {
    std::cout << (i > 0 ? ", " : "") << results[i].passes << " of " << results[i].users;
  }
  std::cout
      << ").\n(1), (3): best of " << options.repeat
      << " runs; peak: the largest ru_maxrss of (1) seen. Dupe lines: in the report of (1).\n";

  std::cout << "\nGrowth from size to size (a quadratic scan grows with the square):\n";
  for (size_t i = 1; i < results.size(); ++i) {
    const SizeResult& a = results[i - 1];
    const SizeResult& b = results[i];
    double square = std::pow(static_cast<double>(b.users) / a.users, 2);
    std::cout << "  " << a.users << " -> " << b.users << ": (1) x"
              << Fixed(b.run.seconds / a.run.seconds, 1) << ", (2) x"
              << Fixed(b.reference.seconds / a.reference.seconds, 1) << ", (3) x"
              << Fixed(b.floor.seconds / a.floor.seconds, 1) << ", Dupe lines x"
              << Fixed(static_cast<double>(b.reported_matches) /
                           static_cast<double>(std::max<uint64_t>(a.reported_matches, 1)),
                       1)
              << "; users squared x" << Fixed(square, 1) << "\n";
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
  if (changing.touched_measured) {
    std::cout << "  " << options.changing_users
              << " users: report, restrict list and screen of the runs with the file rewritten "
              << (changing.touched_same ? "the same" : "DIFFERENT") << "\n";
  }
  if (changing.measured) {
    std::cout << "  " << options.terminal_users
              << " users: report, restrict list and screen of TESSIVAR_REREAD=1 "
              << (changing.reread_same ? "the same" : "DIFFERENT") << "\n";
  }

  std::cout << "\nTargets:\n";
  for (const SizeResult& r : results) {
    if (!r.limit_measured) continue;
    double ratio = r.run_median / r.limit_median;
    // 3 at 5,000 users, 2 at 50,000 and above; the sizes between have none.
    if (r.users != 5000 && r.users < 50000) continue;
    double bound = r.users == 5000 ? 3 : 2;
    std::cout << "  " << r.users << " users: (1) / (4), medians = " << Fixed(ratio, 2)
              << " <= " << Fixed(bound, 0) << " " << Verdict(ratio <= bound) << "\n";
  }
  if (changing.touched_measured) {
    double touched = changing.touched.seconds / changing.unchanged.seconds;
    std::cout << "  " << options.changing_users
              << " users, file rewritten every 50 ms: / the unchanged run, medians = "
              << Fixed(touched, 2) << " <= 1.25 " << Verdict(touched <= 1.25) << "\n";
  }
  for (const SizeResult& r : results) {
    if (!changing.measured || r.users != options.terminal_users) continue;
    double reread = changing.reread.seconds / r.floor.seconds;
    std::cout << "  " << r.users << " users, TESSIVAR_REREAD=1: / (3) = " << Fixed(reread, 2)
              << " <= 1.25 " << Verdict(reread <= 1.25) << "\n";
  }
  for (const SizeResult& r : results) {
    double bound = 1.5 * r.file_mib + 16;
    std::cout << "  " << r.users << " users: peak " << Fixed(r.run.peak_mib, 2)
              << " MiB <= 1.5 times the file + 16 MiB = " << Fixed(bound, 2) << " "
              << Verdict(r.run.peak_mib <= bound) << "\n";
  }
}

// --- The one-read limit -------------------------------------------------------------------------

/// The report and the restrict list of the last run.
std::string RunFiles(const Bbs& bbs) {
  return Digest(bbs.directory + "/DATA/TESSIVAR.TXT") + "\f" +
         Digest(bbs.directory + "/DATA/RESTRICT.CBV");
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// (1) and (4) by turns, each from no restrict list; (4)'s files compared with (1)'s each time.
/// The options file mkbbs writes has RESTRICT=3.
void MeasureLimit(const Options& options, const Bbs& bbs, SizeResult& r) {
  std::vector<double> runs, limits;
  // Three turns at 500,000 users and more, where a turn takes minutes.
  const int turns = r.users >= 500000 ? std::min(options.limit_runs, 3) : options.limit_runs;
  for (int i = 0; i < turns; ++i) {
    RemoveRestrictList(bbs);
    runs.push_back(MeasureRun(options, bbs).seconds);
    std::string files = RunFiles(bbs);
    RemoveRestrictList(bbs);
    ChildResult limit = RunChild({options.one_read, bbs.directory + "/DATA", "--threshold", "3"},
                                 RunEnvironment(bbs), bbs.directory, "/dev/null");
    if (limit.exit_code != 0)
      Fail("tessivar_one_read exited with " + std::to_string(limit.exit_code));
    limits.push_back(limit.seconds);
    r.limit_same = r.limit_same && RunFiles(bbs) == files;
  }
  r.limit_measured = true;
  r.run_median = Median(runs);
  r.limit_median = Median(limits);
}

void PrintLimit(const Options& options, const std::vector<SizeResult>& results) {
  std::cout << "\nThe one-read limit (4), median of " << options.limit_runs << " turns with (1):\n"
            << Pad("users", 7) << Pad("(1) s", 9) << Pad("(4) s", 9) << Pad("(1)/(4)", 9)
            << "  target\n";
  for (const SizeResult& r : results) {
    if (!r.limit_measured) continue;
    double ratio = r.run_median / r.limit_median;
    std::string target = "-";
    if (r.users == 5000) target = "<= 3 " + Verdict(ratio <= 3);
    if (r.users >= 50000) target = "<= 2 " + Verdict(ratio <= 2);
    std::cout << Pad(std::to_string(r.users), 7) << Pad(Fixed(r.run_median, 3), 9)
              << Pad(Fixed(r.limit_median, 3), 9) << Pad(Fixed(ratio, 2), 9) << "  " << target
              << (r.limit_same ? "" : "  (4)'s files DIFFERENT from (1)'s") << "\n";
  }
}

// --- The look-alike comparisons ----------------------------------------------------------------

/// The lines of the last run's report.
uint64_t ReportLines(const Bbs& bbs) {
  uint64_t lines = 0;
  ReadInPieces(bbs.directory + "/DATA/TESSIVAR.TXT", [&lines](std::string_view piece) {
    lines += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
  });
  return lines;
}

/// (1) without and with one opt-in key (ALIKE=YES, CSV=YES), compared per line of the report.
struct AlikeResult {
  int users = 0;
  std::string key;    ///< the options line added, "ALIKE=YES" or "CSV=YES"
  ChildResult plain;  ///< best of (1) as mkbbs set it up; peak the largest seen
  ChildResult alike;  ///< best of (1) with ALIKE=YES; peak the largest seen
  uint64_t plain_lines = 0, alike_lines = 0;  ///< of the report
  uint64_t plain_dupe_lines = 0, alike_dupe_lines = 0;
  double file_mib = 0;
};

/// (1) without and with the options line `key` by turns, each from no restrict list.
AlikeResult MeasureAlike(const Options& options, const Bbs& bbs, int users,
                         const std::string& key) {
  const std::string options_path = bbs.directory + "/TESSIVAR.CFG";
  const std::string plain_options = ReadWhole(options_path);
  auto write_options = [&](const std::string& text) {
    std::ofstream(options_path, std::ios::binary | std::ios::trunc) << text;
  };
  AlikeResult r;
  r.users = users;
  r.key = key;
  r.file_mib = static_cast<double>(fs::file_size(bbs.user_file)) / (1024.0 * 1024.0);
  r.plain.seconds = r.alike.seconds = 1e300;
  double plain_peak = 0, alike_peak = 0;
  // One run with `text` as the options file: the best and the largest peak kept, and its lines.
  auto measure = [&](const std::string& text, ChildResult& best, double& peak, uint64_t& lines,
                     uint64_t& dupe_lines) {
    write_options(text);
    RemoveRestrictList(bbs);
    ChildResult run = MeasureRun(options, bbs);
    peak = std::max(peak, run.peak_mib);
    if (run.seconds < best.seconds) best = run;
    lines = ReportLines(bbs);
    dupe_lines = ReportedMatches(bbs);
  };
  for (int i = 0; i < options.repeat; ++i) {
    measure(plain_options, r.plain, plain_peak, r.plain_lines, r.plain_dupe_lines);
    measure(plain_options + key + "\r\n", r.alike, alike_peak, r.alike_lines, r.alike_dupe_lines);
  }
  write_options(plain_options);
  r.plain.peak_mib = plain_peak;
  r.alike.peak_mib = alike_peak;
  std::cout << "    " << key << ": " << Fixed(r.alike.seconds, 3) << " s for " << r.alike_lines
            << " report lines; without: " << Fixed(r.plain.seconds, 3) << " s for " << r.plain_lines
            << "\n";
  return r;
}

void PrintAlike(const Options& options, const std::vector<AlikeResult>& results) {
  std::cout << "\nThe opt-in keys: (1) without and with ALIKE=YES or CSV=YES, best of "
            << options.repeat << " turns each; us/line: microseconds per line of the report\n"
            << Pad("users", 7) << Pad("key", 11) << Pad("lines", 10) << Pad("Dupe", 10)
            << Pad("s", 8) << Pad("us/line", 9) << Pad("with lines", 12) << Pad("Dupe", 10)
            << Pad("s", 8) << Pad("us/line", 9) << Pad("ratio", 7) << Pad("peak MiB", 10)
            << Pad("with", 8) << "  target\n";
  for (const AlikeResult& r : results) {
    double plain = r.plain.seconds / static_cast<double>(std::max<uint64_t>(r.plain_lines, 1));
    double alike = r.alike.seconds / static_cast<double>(std::max<uint64_t>(r.alike_lines, 1));
    double ratio = alike / plain;
    double bound = 1.5 * r.file_mib + 16;  // the memory target: 1.5 times the user file + 16 MiB
    std::string target = "-";
    if (r.users == 5000 || r.users == 50000) target = "<= 1.2 " + Verdict(ratio <= 1.2);
    std::cout << Pad(std::to_string(r.users), 7) << Pad(r.key, 11)
              << Pad(std::to_string(r.plain_lines), 10)
              << Pad(std::to_string(r.plain_dupe_lines), 10) << Pad(Fixed(r.plain.seconds, 3), 8)
              << Pad(Fixed(plain * 1e6, 2), 9) << Pad(std::to_string(r.alike_lines), 13)
              << Pad(std::to_string(r.alike_dupe_lines), 10) << Pad(Fixed(r.alike.seconds, 3), 8)
              << Pad(Fixed(alike * 1e6, 2), 9) << Pad(Fixed(ratio, 2), 7)
              << Pad(Fixed(r.plain.peak_mib, 1), 10) << Pad(Fixed(r.alike.peak_mib, 1), 8) << "  "
              << target << "; peak <= " << Fixed(bound, 1) << " MiB "
              << Verdict(r.alike.peak_mib <= bound) << "\n";
  }
}

/// --alike only: the two runs at each size, and nothing else.
int BenchmarkAlikeOnly(const Options& options) {
  std::vector<AlikeResult> results;
  for (int users : options.sizes) {
    Bbs bbs = MakeBbs(options, users);
    std::cout << "  " << users << " users...\n" << std::flush;
    FloorPass(bbs.user_file, std::vector<char>(kFloorBlock).data());  // into the page cache
    for (const char* key : {"ALIKE=YES", "CSV=YES"}) {
      results.push_back(MeasureAlike(options, bbs, users, key));
    }
    fs::remove_all(bbs.scratch);
  }
  PrintAlike(options, results);
  return 0;
}

// --- The keys for every night ------------------------------------------------------------------

/// A TESSIVAR.OK of `lines` lines made from the report of a run: pairs of accounts the report
/// links, spread over it, and, one line in ten, a phone number of an entry.
std::string KnownFileFromReport(const Bbs& bbs, size_t lines) {
  std::ifstream report(bbs.directory + "/DATA/TESSIVAR.TXT", std::ios::binary);
  std::vector<std::string> pairs;
  std::vector<std::string> phones;
  std::string line;
  std::string user;
  while (std::getline(report, line)) {
    if (line.rfind("Name:  #", 0) == 0) user = line.substr(7, line.find(' ', 8) - 7);
    if (line.rfind("Phone: ", 0) == 0) {
      std::string phone = line.substr(7, line.find(" / ") - 7);
      if (std::count_if(phone.begin(), phone.end(), ::isdigit) >= 7) phones.push_back(phone);
    }
    if (line.rfind("Dupe:  {", 0) == 0 && !user.empty()) {
      std::string match = line.substr(14, line.find(' ', 15) - 14);
      pairs.push_back(user + " " + match);
    }
  }
  std::string text = "; judged by the sysop\r\n";
  for (size_t i = 0; i < lines; ++i) {
    if (i % 10 == 9 && !phones.empty()) {
      text += "PHONE " + phones[(i * 7919) % phones.size()] + "\r\n";
    } else if (!pairs.empty()) {
      text += pairs[i * pairs.size() / lines] + "\r\n";
    }
  }
  return text;
}

struct WeekResult {
  int users = 0;
  std::vector<double> plain;  ///< (1) as mkbbs set it up, each turn
  std::vector<double> week;   ///< (1) with LOG, SUMMARY, REPEATS=NO and KNOWN=YES, each turn
  uint64_t plain_lines = 0, week_lines = 0;
  uint64_t plain_list = 0, week_list = 0;  ///< restrict list bytes after a run
};

/// (1) without and with the keys for every night by turns, each from no restrict list and no
/// log, with a TESSIVAR.OK of a hundred lines.
WeekResult MeasureWeek(const Options& options, const Bbs& bbs, int users) {
  const std::string options_path = bbs.directory + "/TESSIVAR.CFG";
  const std::string plain_options = ReadWhole(options_path);
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  };
  WeekResult r;
  r.users = users;
  RemoveRestrictList(bbs);
  MeasureRun(options, bbs);
  constexpr size_t kKnownLines = 100;
  write(bbs.directory + "/TESSIVAR.OK", KnownFileFromReport(bbs, kKnownLines));
  const std::string week_options =
      plain_options + "LOG=YES\r\nSUMMARY=YES\r\nREPEATS=NO\r\nKNOWN=YES\r\n";
  auto measure = [&](const std::string& text, std::vector<double>& times, uint64_t& lines,
                     uint64_t& list) {
    write(options_path, text);
    RemoveRestrictList(bbs);
    fs::remove(bbs.directory + "/DATA/TESSIVAR.LOG");
    times.push_back(MeasureRun(options, bbs).seconds);
    lines = ReportLines(bbs);
    list = fs::exists(bbs.directory + "/DATA/RESTRICT.CBV")
               ? fs::file_size(bbs.directory + "/DATA/RESTRICT.CBV")
               : 0;
  };
  for (int i = 0; i < options.repeat; ++i) {
    measure(plain_options, r.plain, r.plain_lines, r.plain_list);
    measure(week_options, r.week, r.week_lines, r.week_list);
  }
  write(options_path, plain_options);
  fs::remove(bbs.directory + "/TESSIVAR.OK");
  return r;
}

/// --week only: the two runs at each size, and nothing else.
int BenchmarkWeekOnly(const Options& options) {
  std::vector<WeekResult> results;
  for (int users : options.sizes) {
    Bbs bbs = MakeBbs(options, users);
    std::cout << "  " << users << " users...\n" << std::flush;
    FloorPass(bbs.user_file, std::vector<char>(kFloorBlock).data());  // into the page cache
    results.push_back(MeasureWeek(options, bbs, users));
    fs::remove_all(bbs.scratch);
  }
  std::cout
      << "\nThe keys for every night: (1) as mkbbs sets it up, and with LOG=YES, SUMMARY=YES,\n"
      << "REPEATS=NO and KNOWN=YES (a TESSIVAR.OK of 100 lines), from no restrict list and\n"
      << "no log, by turns; medians (and best) of " << options.repeat << " turns each\n"
      << "  users  report lines  list bytes  (1) s (best)       keys: lines  list bytes"
         "       s (best)  ratio  target 1.2\n";
  bool met = true;
  for (const WeekResult& r : results) {
    double plain = Median(r.plain);
    double week = Median(r.week);
    double ratio = week / plain;
    met = met && ratio <= 1.2;
    std::cout << Pad(std::to_string(r.users), 7) << Pad(std::to_string(r.plain_lines), 14)
              << Pad(std::to_string(r.plain_list), 12) << Pad(Fixed(plain, 3), 7) << " ("
              << Fixed(*std::min_element(r.plain.begin(), r.plain.end()), 3) << ")"
              << Pad(std::to_string(r.week_lines), 13) << Pad(std::to_string(r.week_list), 12)
              << Pad(Fixed(week, 3), 8) << " ("
              << Fixed(*std::min_element(r.week.begin(), r.week.end()), 3) << ")"
              << Pad(Fixed(ratio, 2), 7) << "  " << Verdict(ratio <= 1.2) << "\n";
  }
  return met ? 0 : 1;
}

// --- TESSIVAR_REREAD=1 alone -------------------------------------------------------------------

/// --reread only: at each size, (3) and (1) with TESSIVAR_REREAD=1 by turns (--repeat of each),
/// compared by their medians; each run's report, restrict list and screen checked to be those of
/// the run without it.
int BenchmarkRereadOnly(const Options& options) {
  std::cout << "  users  (3) floor s  REREAD s  REREAD/(3)  outputs  target\n";
  bool met = true;
  for (int users : options.sizes) {
    Bbs bbs = MakeBbs(options, users);
    FloorPass(bbs.user_file, std::vector<char>(kFloorBlock).data());  // into the page cache
    RemoveRestrictList(bbs);
    MeasureRun(options, bbs);
    const std::string expected = RunOutputs(bbs);
    std::vector<int> active = ActiveUsers(bbs);
    int passes = static_cast<int>(active.size());
    std::vector<double> floors, rereads;
    bool same = true;
    for (int i = 0; i < options.repeat; ++i) {
      floors.push_back(MeasureFloor(bbs, active, passes).seconds);
      RemoveRestrictList(bbs);
      rereads.push_back(MeasureRun(options, bbs, {"TESSIVAR_REREAD=1"}).seconds);
      same = same && RunOutputs(bbs) == expected;
    }
    double ratio = Median(rereads) / Median(floors);
    bool target = users == 5000;
    met = met && same && (!target || ratio <= 1.25);
    std::cout << Pad(std::to_string(users), 7) << Pad(Fixed(Median(floors), 3), 13)
              << Pad(Fixed(Median(rereads), 3), 10) << Pad(Fixed(ratio, 2), 12)
              << Pad(same ? "same" : "DIFFERENT", 9) << "  "
              << (target ? "<= 1.25 " + Verdict(ratio <= 1.25) : "-") << "\n";
    fs::remove_all(bbs.scratch);
  }
  return met ? 0 : 1;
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
    } else if (name == "--one-read") {
      options.one_read = value;
    } else if (name == "--limit-runs") {
      options.limit_runs = ParseCount(value);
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
    } else if (name == "--duplicates") {
      options.duplicates = ParseCount(value);
    } else if (name == "--terminal-users") {
      options.terminal_users = ParseCount(value);
    } else if (name == "--changing-users") {
      options.changing_users = ParseCount(value);
    } else if (name == "--mapping-probe") {
      options.mapping_probe = value != "no";
    } else if (name == "--alike") {
      if (value != "yes" && value != "no" && value != "only") Fail("--alike takes yes, no or only");
      options.alike = value;
    } else if (name == "--week") {
      if (value != "no" && value != "only") Fail("--week takes no or only");
      options.week = value;
    } else if (name == "--reread") {
      if (value != "only") Fail("--reread takes only");
      options.reread_only = true;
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
  if (!options.one_read.empty()) options.one_read = fs::absolute(options.one_read).string();

  std::cout << "Tessivar benchmark on " << Machine() << ", " << std::thread::hardware_concurrency()
            << " CPUs (one used)\n"
            << "tessivar: " << options.tessivar << "\n";

  if (options.week == "only") {
    int exit_code = BenchmarkWeekOnly(options);
    if (own_work) fs::remove_all(options.work);
    return exit_code;
  }
  if (options.reread_only) {
    int exit_code = BenchmarkRereadOnly(options);
    if (own_work) fs::remove_all(options.work);
    return exit_code;
  }
  if (options.alike == "only") {
    int exit_code = BenchmarkAlikeOnly(options);
    if (own_work) fs::remove_all(options.work);
    return exit_code;
  }

  std::vector<SizeResult> results;
  std::vector<AlikeResult> alike_results;
  Bbs terminal_bbs;
  Bbs largest_bbs;
  double terminal_text_seconds = 0;
  std::string terminal_outputs;
  ChangingResult changing;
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
    r.floor.seconds = 1e300;
    double peak = 0;
    int floor_passes =
        r.passes <= options.floor_passes ? r.passes : SampledPasses(options.floor_sample, users);
    // (1) and (3) take turns, so that a disturbance of the machine falls on both alike.
    for (int i = 0; i < options.repeat; ++i) {
      RemoveRestrictList(bbs);
      ChildResult run = MeasureRun(options, bbs);
      peak = std::max(peak, run.peak_mib);
      if (run.seconds < r.run.seconds) r.run = run;
      FloorResult floor = MeasureFloor(bbs, active, floor_passes);
      if (floor.seconds < r.floor.seconds) r.floor = floor;
    }
    r.run.peak_mib = peak;
    r.reported_matches = ReportedMatches(bbs);
    std::string outputs = RunOutputs(bbs);
    if (!options.one_read.empty()) MeasureLimit(options, bbs, r);
    // The opt-in keys up to 50,000 users: above, a run takes long enough to make them minutes.
    if (options.alike == "yes" && users <= 50000) {
      for (const char* key : {"ALIKE=YES", "CSV=YES"}) {
        alike_results.push_back(MeasureAlike(options, bbs, users, key));
      }
    }
    int reference_passes = r.passes <= options.reference_passes
                               ? r.passes
                               : SampledPasses(options.reference_sample, users);
    r.reference = MeasureReference(bbs, active, reference_passes);
    std::cout << " (1) " << Fixed(r.run.seconds, 3) << " s, (2) " << Fixed(r.reference.seconds, 3)
              << " s, (3) " << Fixed(r.floor.seconds, 3) << " s, " << r.reported_matches
              << " Dupe lines\n";
    if (users == options.terminal_users) {
      terminal_bbs = bbs;
      terminal_text_seconds = r.run.seconds;
      terminal_outputs = outputs;
      changing.measured = true;
      RemoveRestrictList(bbs);
      changing.reread = MeasureRun(options, bbs, {"TESSIVAR_REREAD=1"});
      changing.reread_same = RunOutputs(bbs) == outputs;
      std::cout << "    TESSIVAR_REREAD=1: " << Fixed(changing.reread.seconds, 3) << " s\n";
    }
    if (users == options.changing_users) {
      // The unchanged run and the run with the file rewritten every 50 ms by turns, compared by
      // their medians.
      changing.touched_measured = true;
      changing.touched_same = true;
      std::vector<std::pair<ChildResult, int>> touched;
      std::vector<ChildResult> unchanged;
      for (int i = 0; i < std::max(options.limit_runs, 5); ++i) {
        RemoveRestrictList(bbs);
        unchanged.push_back(MeasureRun(options, bbs));
        RemoveRestrictList(bbs);
        ChildResult run;
        int touches = 0;
        {
          Toucher toucher(bbs.user_file, 0.050);
          run = MeasureRun(options, bbs);
          touches = toucher.touches;
        }
        changing.touched_same = changing.touched_same && RunOutputs(bbs) == outputs;
        touched.emplace_back(run, touches);
      }
      auto by_time = [](const auto& a, const auto& b) { return a.first.seconds < b.first.seconds; };
      std::sort(touched.begin(), touched.end(), by_time);
      std::sort(unchanged.begin(), unchanged.end(),
                [](const ChildResult& a, const ChildResult& b) { return a.seconds < b.seconds; });
      changing.touched = touched[touched.size() / 2].first;
      changing.touches = touched[touched.size() / 2].second;
      changing.unchanged = unchanged[unchanged.size() / 2];
      std::cout << "    rewritten every 50 ms: " << Fixed(changing.touched.seconds, 3)
                << " s (median), unchanged " << Fixed(changing.unchanged.seconds, 3) << " s\n";
    }
    if (users == options.sizes.back()) {
      largest_bbs = bbs;
    } else if (users != options.terminal_users) {
      fs::remove_all(bbs.scratch);
    }
    results.push_back(r);
  }
  PrintTable(options, results, changing);
  if (!options.one_read.empty()) PrintLimit(options, results);
  if (!alike_results.empty()) PrintAlike(options, alike_results);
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
    // The screen went to the terminal, so only the files can be compared.
    std::string files = RunOutputs(terminal_bbs);
    files = files.substr(0, files.rfind('\f'));
    bool same = terminal_outputs.substr(0, terminal_outputs.rfind('\f')) == files;
    std::cout << " took " << Fixed(terminal.seconds, 3) << " s (best of " << options.repeat
              << "), text mode " << Fixed(terminal_text_seconds, 3) << " s: x" << Fixed(ratio, 2)
              << " <= 1.5 " << Verdict(ratio <= 1.5) << "; report and restrict list "
              << (same ? "the same" : "DIFFERENT") << "\n";
  }
  if (own_work) fs::remove_all(options.work);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::string(argv[1]) == "--launch") return Launch(argc, argv);
    self_path = fs::canonical("/proc/self/exe").string();
    Options options = ParseArguments(argc, argv);
    if (!options.child_bbs.empty()) return TimeChildRun(options);
    return Benchmark(options, fs::canonical("/proc/self/exe").string());
  } catch (const std::exception& error) {
    std::cerr << "tessivar_bench: " << error.what() << "\n";
    return 2;
  }
}
