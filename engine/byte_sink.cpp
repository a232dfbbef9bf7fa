/*
 * Implements the shared sink helpers on top of write and currentOffset: object numbering against
 * the attached offset list, and formatted writes through a fixed stack buffer.
 */
#include "engine/byte_sink.h"

#include <cstdarg>
#include <cstdio>

#include "engine/growable_list.h"

namespace vellora {

int32_t ByteSink::beginObject() {
  if (!objectOffsets_) return 0;
  appendGrowing(*objectOffsets_, static_cast<int32_t>(currentOffset()));
  // The number is the list's size after the append, so an empty list yields object 1.
  const auto number = static_cast<int32_t>(objectOffsets_->size());
  return writeFormat("%d 0 obj\n", number) ? number : 0;
}

bool ByteSink::writeFormat(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0 || length >= static_cast<int>(sizeof text)) return false;
  return write(text, static_cast<std::size_t>(length));
}

}  // namespace vellora
