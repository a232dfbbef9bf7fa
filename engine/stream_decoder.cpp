// decodeStream of PdfDocument: the bytes of a content stream as the
// tokenizer should read them (unfiltered, or inflated /FlateDecode).
#include <zlib.h>

#include <cstring>

#include "engine/pdf_document.h"

namespace vellora {

namespace {

// Page content inflates to a few megabytes at most; a stream that claims
// more is a decompression bomb, and memory must stay bounded.
constexpr std::size_t kMaxDecodedBytes = std::size_t{256} << 20;

}  // namespace

bool PdfDocument::decodeStream(const PdfObject& stream) {
  if (!stream.is(ObjectKind::Stream) || !stream.streamDictionary || stream.textLength < 0) return false;
  // One saved-cursor slot: a stream inside decoded bytes cannot be decoded too.
  if (isReadingDecodedStream()) return false;
  const PdfObject* filter = stream.streamDictionary->findValue("/Filter");
  const char* bytes = stream.text;
  std::size_t decodedLength = static_cast<std::size_t>(stream.textLength);
  MallocBuffer output;

  if (filter) {
    if (!filter->isName("/FlateDecode")) return false;
    std::size_t capacity = 4 * static_cast<std::size_t>(stream.textLength) + 1;
    if (capacity > kMaxDecodedBytes) capacity = kMaxDecodedBytes;
    if (!reallocateBuffer(output, capacity)) return false;
    z_stream inflater;
    std::memset(&inflater, 0, sizeof inflater);
    if (inflateInit(&inflater) != Z_OK) return false;
    inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.text));
    inflater.avail_in = static_cast<uInt>(stream.textLength);
    bool ok = false;
    for (;;) {
      inflater.next_out = reinterpret_cast<Bytef*>(output.get() + inflater.total_out);
      inflater.avail_out = static_cast<uInt>(capacity - 1 - inflater.total_out);
      const int result = inflate(&inflater, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        ok = inflateEnd(&inflater) == Z_OK;
        break;
      }
      if (result != Z_OK || (inflater.avail_out == 0 && capacity >= kMaxDecodedBytes)) {
        inflateEnd(&inflater);
        break;
      }
      if (inflater.avail_out == 0) {
        std::size_t grown = capacity + capacity * 3 / 2 + 1;
        if (grown > kMaxDecodedBytes) grown = kMaxDecodedBytes;
        if (!reallocateBuffer(output, grown)) {
          inflateEnd(&inflater);
          break;
        }
        capacity = grown;
      }
    }
    if (!ok) return false;
    decodedLength = inflater.total_out;
    output.get()[decodedLength] = '\0';
    bytes = output.get();
  }

  savedCursor_ = context_.cursor;
  decoded_ = std::move(output);
  context_.cursor = PdfCursor{bytes, 0, static_cast<int32_t>(decodedLength)};
  return true;
}

void PdfDocument::finishDecodedStream() {
  if (savedCursor_.buffer) context_.cursor = savedCursor_;
  savedCursor_ = PdfCursor{};
  decoded_.reset();
}

}  // namespace vellora
