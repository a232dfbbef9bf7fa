/*
 * Grows a malloc'd image that always ends in a NUL byte; once failed_ is set, by a refused write,
 * a failed allocation or takeImage, every later write returns false.
 */
#include "engine/memory_file_sink.h"

#include <cstring>

namespace vellora {

MemoryFileSink::MemoryFileSink(std::size_t capacity, std::size_t maxLength) : maxLength_(maxLength) {
  if (capacity < 64) capacity = 64;
  if (reallocateBuffer(buffer_, capacity)) {
    capacity_ = capacity;
    buffer_.get()[0] = '\0';
  } else {
    failed_ = true;
  }
}

bool MemoryFileSink::write(const char* bytes, std::size_t count) {
  if (failed_) return false;
  // Checking count first keeps maxLength_ - count from wrapping, and the subtraction form keeps
  // length_ + count from overflowing.
  if (count > maxLength_ || length_ > maxLength_ - count) {
    failed_ = true;
    return false;
  }
  const std::size_t needed = length_ + count + 1;  // + the NUL after the image
  if (needed > capacity_) {
    std::size_t grown = capacity_;
    while (grown < needed) grown = grown + grown * 3 / 2;
    if (!reallocateBuffer(buffer_, grown)) {
      failed_ = true;
      return false;
    }
    capacity_ = grown;
  }
  if (count) std::memcpy(buffer_.get() + length_, bytes, count);
  length_ += count;
  buffer_.get()[length_] = '\0';
  return true;
}

MallocBuffer MemoryFileSink::takeImage() {
  MallocBuffer image = std::move(buffer_);
  length_ = 0;
  capacity_ = 0;
  failed_ = true;
  return image;
}

}  // namespace vellora
