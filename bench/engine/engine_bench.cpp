// In-process timings of the engine's page operations on fixture files of 10
// and 1000 text-heavy pages, plain and Flate. Files go to $TMPDIR and are
// removed at exit. Side-by-side figures against other tools: run.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/pdf_engine.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace {

using vellora::PdfEngine;

// Keeps one fixture file per page count and compression choice. Each file is written on its first
// request, and later requests return the stored path. The destructor removes every recorded file.
struct BenchFiles {
  std::map<std::string, std::string> paths;
  ~BenchFiles() {
    for (const auto& entry : paths) std::remove(entry.second.c_str());
  }
  const std::string& get(int pages, bool flate) {
    // The key is the page count plus "f" for Flate or "p" for plain. For 1000 Flate pages the key
    // is "1000f", and the path is $TMPDIR/vellora-engine-bench-<pid>-1000f.pdf. The process id
    // keeps concurrent runs from sharing files.
    const std::string key = std::to_string(pages) + (flate ? "f" : "p");
    auto found = paths.find(key);
    if (found != paths.end()) return found->second;
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp ? tmp : "/tmp") + "/vellora-engine-bench-" +
                             std::to_string(::getpid()) + "-" + key + ".pdf";
    vellora::testing::FixtureOptions options;
    options.pages = pages;
    options.flate = flate;
    options.textLines = 60;
    vellora::testing::writeProductPdf(path, options);
    // The returned reference points into the map's stored string. std::map nodes do not move on
    // insertion, so callers may keep the reference while other keys are added.
    return paths[key] = path;
  }
};

// This is a namespace-scope object, so its destructor runs at process exit and removes the files
// after all benchmarks have finished.
BenchFiles files;

void BM_Load(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    // A new engine is built inside the loop, so each iteration times a full load from disk.
    PdfEngine engine;
    if (!engine.load(path)) state.SkipWithError("load failed");
  }
}

void BM_Append(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    PdfEngine engine;
    // The engine loads the file and then appends the same file to itself. The time covers both
    // steps.
    if (!engine.load(path) || !engine.append(path)) state.SkipWithError("append failed");
  }
}

void BM_DeleteEveryOtherPage(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    PdfEngine engine;
    engine.load(path);
    std::vector<uint8_t> selection(static_cast<std::size_t>(engine.pageCount()), 0);
    // Marks the odd indices. For 10 pages that is indices 1, 3, 5, 7 and 9, five pages in all. For
    // 1000 pages it is 500.
    for (std::size_t i = 1; i < selection.size(); i += 2) selection[i] = 1;
    if (!engine.deletePages(selection)) state.SkipWithError("delete failed");
  }
}

void BM_MoveEveryOtherPageToStart(benchmark::State& state) {
  const std::string& path = files.get(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    PdfEngine engine;
    engine.load(path);
    std::vector<uint8_t> selection(static_cast<std::size_t>(engine.pageCount()), 0);
    for (std::size_t i = 1; i < selection.size(); i += 2) selection[i] = 1;
    if (!engine.movePages(selection, -1)) state.SkipWithError("move failed");
  }
}

// ArgsProduct registers four runs per benchmark: pages 10 or 1000, each with flate 0 or 1.
#define ENGINE_ARGS \
  ArgsProduct({{10, 1000}, {0, 1}})->ArgNames({"pages", "flate"})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Load)->ENGINE_ARGS;
BENCHMARK(BM_Append)->ENGINE_ARGS;
BENCHMARK(BM_DeleteEveryOtherPage)->ENGINE_ARGS;
BENCHMARK(BM_MoveEveryOtherPageToStart)->ENGINE_ARGS;

}  // namespace

BENCHMARK_MAIN();
