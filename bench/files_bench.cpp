// What an export's files cost the file system alone: 2 000 files of 10 000
// bytes made as lobfetch -d makes them (NewFile: written unnamed, then
// named; no sync, as with --no-sync), from 1 to 16 threads, into one folder
// or into one folder a thread. With the files of one folder the threads
// queue for its lock at each name, so the time of one folder bounds an
// export's, however many workers it has and however short a round trip is.
//
// usage: files_bench [--dir=PARENT] [benchmark flags]; the files go into a
// fresh folder in PARENT (the system's temporary folder by default), taken
// away again.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"

namespace {

constexpr int kFiles = 2000;
constexpr size_t kBytes = 10000;

std::string g_parent;       // where each run's folder is made
bool g_failed = false;      // a file that could not be made fails the program

// kFiles files made by `threads` threads into `folders` folders of `root`
// (thread t into folder t % folders): the seconds it took, or -1.
double MakeFiles(const std::string &root, int threads, int folders) {
  std::vector<Folder> open(static_cast<size_t>(folders));
  std::string error;
  for (int f = 0; f < folders; ++f) {
    const std::string path = root + "/" + std::to_string(f);
    if (!MakeFolder(path, &error) || !open[static_cast<size_t>(f)].Open(path, &error)) {
      std::fprintf(stderr, "files_bench: %s\n", error.c_str());
      return -1;
    }
  }
  const std::string value(kBytes, 'v');
  std::vector<char> failed(static_cast<size_t>(threads), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      const Folder &folder = open[static_cast<size_t>(t % folders)];
      std::string message;
      for (int i = t; i < kFiles; i += threads) {
        NewFile file;
        if (!file.Create(folder, std::to_string(i + 1), NewFileOptions(), &message) ||
            !file.Write(value.data(), value.size(), &message) || !file.Publish(&message)) {
          std::fprintf(stderr, "files_bench: %s\n", message.c_str());
          failed[static_cast<size_t>(t)] = 1;
          return;
        }
      }
    });
  for (std::thread &w : workers) w.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (char f : failed)
    if (f) return -1;
  return seconds;
}

void BM_Files(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  const int folders = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::string root = g_parent + "/lobfetch-files-XXXXXX";
    if (!mkdtemp(root.data())) {
      state.SkipWithError("cannot make the folder");
      g_failed = true;
      return;
    }
    const double seconds = MakeFiles(root, threads, folders);
    std::error_code unused;
    std::filesystem::remove_all(root, unused);
    if (seconds < 0) {
      state.SkipWithError("a file could not be made");
      g_failed = true;
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
}

}  // namespace

BENCHMARK(BM_Files)
    ->ArgNames({"threads", "folders"})
    ->Args({1, 1})->Args({4, 1})->Args({16, 1})->Args({16, 16})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::error_code unused;
  g_parent = std::filesystem::temp_directory_path(unused).string();
  int kept = 1;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--dir=", 6) == 0)
      g_parent = argv[i] + 6;
    else
      argv[kept++] = argv[i];
  argc = kept;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (g_parent.empty()) g_parent = ".";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}
