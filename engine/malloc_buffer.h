// An owned byte buffer on the C heap, so it can grow with realloc (large
// blocks are remapped, not copied) and pages never written cost no memory.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vellora {

struct FreeDeleter {
  void operator()(void* bytes) const { std::free(bytes); }
};

using MallocBuffer = std::unique_ptr<char, FreeDeleter>;

// Grows `buffer` to `capacity` bytes; false (buffer unchanged) when out of memory.
inline bool reallocateBuffer(MallocBuffer& buffer, std::size_t capacity) {
  void* grown = std::realloc(buffer.get(), capacity ? capacity : 1);
  if (!grown) return false;
  (void)buffer.release();
  buffer.reset(static_cast<char*>(grown));
  return true;
}

}  // namespace vellora
