// Reading a file into memory for the engine, with the own-file check: the
// engine opens only unencrypted files written by the product's driver or by
// its own merge writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/malloc_buffer.h"

namespace vellora {

enum class FileCheck {
  Ok,
  Unreadable,      // missing, unreadable, or not a regular file
  TooLarge,        // 2 GiB or more: offsets in the engine are 32-bit
  NotProductFile,  // no own-file marker starting within the first 200 bytes
  Encrypted,       // "Encrypt" within the last 200 bytes
  Unparsable,      // passed the check but its structure could not be read
};

// A short English description of the result, for messages to users.
const char* describeFileCheck(FileCheck check);

// The own-file check on bytes already in memory: the marker's first
// occurrence must start at an offset of at most 200, and a file longer than
// 200 bytes must not hold "Encrypt" in its last 200 bytes.
FileCheck checkOwnFile(const char* bytes, std::size_t length);

struct FileImage {
  MallocBuffer bytes;  // length bytes and one NUL after them
  int32_t length = 0;
};

// Reads the whole file and runs the own-file check; `image` is filled only on Ok.
FileCheck readProductFile(const std::string& path, FileImage& image);
// The same for a file already open (borrowed; read from its start, the
// descriptor's offset left alone). Anything but a regular file is Unreadable.
FileCheck readProductFile(int fd, FileImage& image);

}  // namespace vellora
