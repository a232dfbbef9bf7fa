// Fuzz target: the tokenizer over raw bytes, then PdfDocument over the same
// bytes with every page loaded and its content streams decoded and read.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/log_error.h"
#include "engine/object_reader_handler.h"
#include "engine/pdf_document.h"
#include "engine/tokenizer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep the fuzzer's output readable: the engine's diagnostics go nowhere.
  static vellora::DiscardedDiagnostics quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  const std::string bytes(reinterpret_cast<const char*>(data), size);  // NUL after the image
  ObjectReaderHandler handler;

  ParseContext loose;
  loose.handler = &handler;
  loose.cursor = PdfCursor{bytes.c_str(), 0, static_cast<int32_t>(size)};
  while (nextToken(loose)) {
  }

  PdfDocument document(bytes.c_str(), static_cast<int32_t>(size), &handler);
  for (int32_t page = 0; page < document.pageCount(); ++page) {
    if (!document.loadPage(page)) continue;
    for (int32_t stream = document.firstContentStream(); stream; stream = document.nextContentStream()) {
      if (!document.seekObject(stream)) continue;
      ParseContext& context = document.context();
      while (nextToken(context)) {
        PdfObject* top = context.stack.top();
        if (top && top->is(ObjectKind::Stream)) break;
      }
      std::unique_ptr<PdfObject> object = context.stack.pop();
      if (object && object->is(ObjectKind::Stream) && document.decodeStream(*object)) {
        while (nextToken(context)) {
        }
        document.finishDecodedStream();
      }
      context.stack.clear();
    }
  }
  return 0;
}
