// Where the writers put the bytes of a new file: a file on disk, or memory
// (memory_file_sink.h). A sink writes bytes, knows its current offset, and
// records where each new object begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vellora {

class ByteSink {
 public:
  virtual bool write(const char* bytes, std::size_t count) = 0;
  // Records the current offset as the offset of the next object in the
  // attached offset list, writes "%d 0 obj\n" and returns the new number
  // (0 when no list is attached or the write failed).
  virtual int32_t beginObject();
  virtual int64_t currentOffset() const = 0;
  virtual ~ByteSink() = default;

  // The writer's offset list: index k holds the offset of object k + 1.
  void attachObjectOffsets(std::vector<int32_t>* offsets) { objectOffsets_ = offsets; }
  bool writeText(std::string_view text) { return write(text.data(), text.size()); }
  // printf-style formatted write of at most 255 bytes.
  bool writeFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  std::vector<int32_t>* objectOffsets_ = nullptr;
};

}  // namespace vellora
