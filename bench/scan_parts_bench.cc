// What one examined user costs, part by part, in-process: finding the user file as the scan
// does, ReadUser, one whole ScanForMatches, and the bare copying pass beside it. It shows where a
// run's time goes besides the passes over the file. Each part runs with what the run keeps
// between passes (argument 0) and, as TESSIVAR_REREAD=1 has it, without (argument 1).
//
//   scan_parts_bench --mkbbs BIN [--users N] [Google Benchmark flags]
//
// The user file is made by mkbbs in a scratch directory that is removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver/run.h"
#include "hostdata/readers.h"
#include "platform/files/dos_fs.h"
#include "platform/files/files.h"
#include "scan/scan.h"
#include "state/run_state.h"
#include "user_file_cache/read_user.h"
#include "user_file_cache/user_file_cache.h"

namespace {

namespace fs = std::filesystem;
using namespace tessivar;

std::string g_scratch;  // drive C:, holding BBS\ and BBS\DATA\USERFILE.DAT
int g_users = 5000;

/// A run as the driver has it after start-up, in C:\BBS; `reread` as TESSIVAR_REREAD=1.
std::unique_ptr<RunRec> MakeRun(bool reread) {
  auto run = std::make_unique<RunRec>();
  std::string error;
  if (!SetUpDosFs(run->resources.fs, "C=" + g_scratch, g_scratch + "/BBS", error)) {
    std::cerr << error << "\n";
    std::exit(2);
  }
  run->resources.console.output.mode = ConsoleMode::kText;
  SetStartingOptions(run->state);
  SetUpUserFileCache(run->resources, !reread);
  ReadSysPaths(run->state, run->resources);
  return run;
}

void BM_FindUserFile(benchmark::State& bench) {
  auto run = MakeRun(bench.range(0) != 0);
  RunState& state = run->state;
  RunResources& resources = run->resources;
  FoundFile found;
  for (auto _ : bench) {
    if (!FindUserFile(state, resources, found, &UserFileCacheOf(resources).lookup)) std::exit(2);
  }
}
BENCHMARK(BM_FindUserFile)->Arg(0)->Arg(1);

void BM_ReadUser(benchmark::State& bench) {
  auto run = MakeRun(bench.range(0) != 0);
  RunState& state = run->state;
  RunResources& resources = run->resources;
  ScanForMatches(state, resources);  // takes the copy, when it is kept
  int32_t n = 1;
  for (auto _ : bench) {
    state.CurrentUser = n;
    ReadUser(state, resources, n, state.examined);
    n = n % g_users + 1;
  }
}
BENCHMARK(BM_ReadUser)->Arg(0)->Arg(1);

void BM_ScanForMatches(benchmark::State& bench) {
  auto run = MakeRun(bench.range(0) != 0);
  RunState& state = run->state;
  RunResources& resources = run->resources;
  int32_t n = 1;
  for (auto _ : bench) {
    state.CurrentUser = n;
    ReadUser(state, resources, n, state.examined);
    ScanForMatches(state, resources);
    n = n % g_users + 1;
  }
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(g_users) *
                          static_cast<int64_t>(kUserRecSize));
}
BENCHMARK(BM_ScanForMatches)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// The copying alone: the whole file read in the scan's blocks, nothing compared.
void BM_CopyingPass(benchmark::State& bench) {
  auto run = MakeRun(true);
  FoundFile user_file;
  FindUserFile(run->state, run->resources, user_file);
  std::string path = user_file.full_path;
  constexpr size_t kBlock = kRecordsPerBlock * kUserRecSize;
  std::vector<char> block(kBlock);
  for (auto _ : bench) {
    OpenFile file = OpenForReading(run->resources.fs, path);
    for (int64_t offset = 0;; offset += static_cast<int64_t>(kBlock)) {
      if (ReadSome(file, offset, block.data(), kBlock) < kBlock) break;
    }
    CloseFile(file);
    benchmark::DoNotOptimize(block.data());
  }
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(g_users) *
                          static_cast<int64_t>(kUserRecSize));
}
BENCHMARK(BM_CopyingPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::string mkbbs;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mkbbs" && i + 1 < argc) {
      mkbbs = argv[++i];
    } else if (arg == "--users" && i + 1 < argc) {
      g_users = std::atoi(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (mkbbs.empty() || g_users < 1) {
    std::cerr << "usage: scan_parts_bench --mkbbs BIN [--users N] [benchmark flags]\n";
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "tessivar-parts-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  g_scratch = pattern;
  std::string command = "'" + mkbbs + "' --out '" + g_scratch + "/BBS' --users " +
                        std::to_string(g_users) +
                        " --seed 1995 --data-dir 'C:\\BBS\\DATA\\' --duplicates 30";
  if (std::system((command + " >/dev/null").c_str()) != 0) {
    std::cerr << "mkbbs failed\n";
    return 2;
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_scratch);
  return 0;
}
