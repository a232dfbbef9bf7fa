// Zeroing of key material that the compiler may not drop as a dead store.
#pragma once

#include <cstddef>

namespace vellora {

inline void wipeMemory(void* data, std::size_t count) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (count-- > 0) *p++ = 0;
}

}  // namespace vellora
