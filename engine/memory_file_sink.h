// A ByteSink that builds a new file image in memory: the engine's output
// while it rebuilds a document. The image always has one NUL byte after
// its last byte, as the reader expects of a file image.
#pragma once

#include <cstdint>

#include "engine/byte_sink.h"
#include "engine/malloc_buffer.h"

namespace vellora {

class MemoryFileSink : public ByteSink {
 public:
  // `capacity`: the first allocation (the caller passes the inputs' total
  // size). A write that does not fit grows the capacity from c to
  // c + c * 3 / 2 until it fits; a write that would pass `maxLength`, or an
  // allocation that fails, fails the write and marks the sink failed.
  MemoryFileSink(std::size_t capacity, std::size_t maxLength);

  bool write(const char* bytes, std::size_t count) override;
  int64_t currentOffset() const override { return static_cast<int64_t>(length_); }

  bool failed() const { return failed_; }
  std::size_t length() const { return length_; }
  const char* data() const { return buffer_.get(); }
  // Hands over the image (NUL-terminated after length()); the sink is empty afterwards.
  MallocBuffer takeImage();

 private:
  MallocBuffer buffer_;
  std::size_t length_ = 0;
  std::size_t capacity_ = 0;
  std::size_t maxLength_ = 0;
  bool failed_ = false;
};

}  // namespace vellora
