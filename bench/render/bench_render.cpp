// Pages per second of the renderer in memory, the way a page view draws
// them (PagePainter: cache entry, GDI device, device matrix), on fixtures of
// 10 and 1000 pages at zoom 1.0 and 0.1 (96 dpi); and the page cache's
// budget over a 1000-page thumbnail pass beside a pass whose budget holds
// every page (run_peers.sh measures the peak memory of each in a process of
// its own).
//
// The peers (mutool draw, pdftoppm) cannot be timed in memory; run_peers.sh
// times all three writing the same PPM and PNG files.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "engine/pdf_engine.h"
#include "render/page_raster.h"
#include "tests/fixtures/pdf_fixture_writer.h"

namespace vellora {
namespace {

constexpr double kDpi = 96;

// One engine per page count, loaded once: the benchmark times drawing, not
// reading the file.
PdfEngine& engineWith(int pages) {
  static std::map<int, std::unique_ptr<PdfEngine>> engines;
  std::unique_ptr<PdfEngine>& engine = engines[pages];
  if (!engine) {
    testing::FixtureOptions options;
    options.pages = pages;
    options.flate = true;
    const std::string pdf = testing::makeProductPdf(options);
    engine = std::make_unique<PdfEngine>(pageRendererFactory());
    engine->loadImage(pdf.data(), pdf.size());
  }
  return *engine;
}

// Every page of the document once per iteration, each drawn anew (the
// cache keeps one entry, so nothing is served from it).
void BM_RenderPages(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const double zoom = state.range(1) / 100.0;
  PdfEngine& engine = engineWith(pages);
  PagePainter painter(pageRendererOf(engine), kDpi, kDpi, zoom, 1);
  int64_t drawn = 0;
  for (auto _ : state) {
    for (int i = 0; i < engine.pageCount(); ++i) {
      painter.cache().clear();
      benchmark::DoNotOptimize(painter.paint(i));
      ++drawn;
    }
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(drawn), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPages)
    ->ArgNames({"pages", "zoom%"})
    ->Args({10, 100})
    ->Args({10, 10})
    ->Args({1000, 100})
    ->Args({1000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A thumbnail pass over 1000 pages (zoom 0.1, as the editor's left pane):
// with the cache's budget, and with a budget large enough for every page.
void BM_ThumbnailPass(benchmark::State& state) {
  const bool budgeted = state.range(0) != 0;
  PdfEngine& engine = engineWith(1000);
  double entries = 0, pixels = 0;
  for (auto _ : state) {
    {
      PagePainter painter(pageRendererOf(engine), kDpi, kDpi, 0.1,
                          budgeted ? PageBitmapCache::kPixelBudget : int64_t{1} << 40);
      for (int i = 0; i < engine.pageCount(); ++i) benchmark::DoNotOptimize(painter.paint(i));
      state.PauseTiming();
      entries = static_cast<double>(painter.cache().size());
      pixels = 0;
      for (std::size_t k = 0; k < painter.cache().size(); ++k)
        pixels += static_cast<double>(painter.cache().entry(k)->width) * painter.cache().entry(k)->height;
      state.ResumeTiming();
    }
  }
  state.counters["entries"] = entries;
  state.counters["cached pixels"] = pixels;
  state.counters["budget"] = budgeted ? static_cast<double>(PageBitmapCache::kPixelBudget) : 0;
  state.counters["bitmap kB"] = pixels * 4 / 1024;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThumbnailPass)
    ->ArgName("budgeted")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The zoomed view's pass at zoom 1: five A4-sized entries fit the budget.
void BM_ZoomedPass(benchmark::State& state) {
  PdfEngine& engine = engineWith(1000);
  double entries = 0;
  for (auto _ : state) {
    PagePainter painter(pageRendererOf(engine), kDpi, kDpi, 1.0);
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(painter.paint(i));
    entries = static_cast<double>(painter.cache().size());
  }
  state.counters["entries"] = entries;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZoomedPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vellora

BENCHMARK_MAIN();
