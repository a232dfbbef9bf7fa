// A read position over a byte buffer held in memory. Every scan stops at
// `end`; nothing reads beyond it.
#pragma once

#include <cstdint>

namespace vellora {

struct PdfCursor {
  const char* buffer = nullptr;
  int32_t offset = 0;
  int32_t end = 0;  // one past the last byte

  bool atEnd() const { return offset >= end; }
  int32_t remaining() const { return offset < end ? end - offset : 0; }
  char current() const { return buffer[offset]; }
};

}  // namespace vellora
