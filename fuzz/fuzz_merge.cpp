// Fuzz target: the merge writer and the engine's page operations. The
// input is merged with itself; a merge that succeeds must read back with
// twice the pages. Files the engine accepts are then moved and cut.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/log_error.h"
#include "engine/memory_file_sink.h"
#include "engine/merge_writer.h"
#include "engine/object_reader_handler.h"
#include "engine/pdf_engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep the fuzzer's output readable: the engine's diagnostics go nowhere.
  static vellora::DiscardedDiagnostics quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto length = static_cast<int32_t>(size);

  ObjectReaderHandler handler;
  PdfDocument source(bytes.c_str(), length, &handler);
  const MergeInput inputs[2] = {{bytes.c_str(), length, nullptr}, {bytes.c_str(), length, nullptr}};
  MemoryFileSink sink(2 * size, 8 * size + (1u << 20));
  bool merged = false;
  {
    MergeWriter writer(sink);
    merged = writer.merge(inputs, 2);
  }
  if (merged && !sink.failed()) {
    if (!source.isValid()) std::abort();  // an unreadable input was merged
    PdfDocument result(sink.data(), static_cast<int32_t>(sink.length()), &handler);
    if (!result.isValid() || result.pageCount() != 2 * source.pageCount()) std::abort();
  }

  PdfEngine engine;
  if (!engine.loadImage(bytes.data(), size)) return 0;
  const int32_t pages = engine.pageCount();
  std::vector<uint8_t> selection(static_cast<std::size_t>(pages), 0);
  for (int32_t i = 0; i < pages; ++i)
    selection[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i) % size] & 1;
  const int32_t target = pages ? static_cast<int32_t>(data[0] % (pages + 1)) - 1 : 0;
  if (engine.movePages(selection, target) && engine.pageCount() != pages) std::abort();
  if (engine.deletePages(selection)) {
    if (!engine.document()->isValid()) std::abort();
  }
  return 0;
}
