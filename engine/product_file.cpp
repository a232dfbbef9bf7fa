/*
 * Loads a whole regular file into one heap buffer with a trailing NUL and keeps it only if it
 * passes the own-file check. checkOwnFile looks for the marker near the start and for "Encrypt"
 * near the end. The path overload opens the file and hands its descriptor to the descriptor
 * overload, which does the reading.
 */
#include "engine/product_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "engine/own_file_marker.h"
#include "platform/file_descriptor.h"

namespace vellora {

namespace {

constexpr std::size_t kEncryptWindow = 200;

}  // namespace

const char* describeFileCheck(FileCheck check) {
  switch (check) {
    case FileCheck::Ok: return "ok";
    case FileCheck::Unreadable: return "the file cannot be read";
    case FileCheck::TooLarge: return "the file is too large (2 GiB or more)";
    case FileCheck::NotProductFile: return "the file is not a PDF file written by Vellora";
    case FileCheck::Encrypted: return "the file is encrypted";
    case FileCheck::Unparsable: return "the file's PDF structure is damaged";
  }
  return "unknown";
}

FileCheck checkOwnFile(const char* bytes, std::size_t length) {
  // The window lets a marker that starts at the last allowed offset still be found in full.
  const std::size_t searched = std::min(length, kOwnFileMarkerWindow + kOwnFileMarkerLength);
  if (!bytes || !memmem(bytes, searched, kOwnFileMarker, kOwnFileMarkerLength))
    return FileCheck::NotProductFile;
  // A file of at most kEncryptWindow bytes skips the encryption search.
  if (length > kEncryptWindow && memmem(bytes + length - kEncryptWindow, kEncryptWindow, "Encrypt", 7))
    return FileCheck::Encrypted;
  return FileCheck::Ok;
}

FileCheck readProductFile(const std::string& path, FileImage& image) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return FileCheck::Unreadable;
  return readProductFile(file.get(), image);
}

FileCheck readProductFile(int fd, FileImage& image) {
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return FileCheck::Unreadable;
  // Keeping the size below INT32_MAX lets image.length and the engine's offsets fit in int32_t,
  // and size + 1 cannot overflow.
  if (status.st_size >= std::numeric_limits<int32_t>::max()) return FileCheck::TooLarge;
  const auto size = static_cast<std::size_t>(status.st_size);
  MallocBuffer bytes;
  if (!reallocateBuffer(bytes, size + 1)) return FileCheck::Unreadable;
  std::size_t done = 0;
  while (done < size) {
    // pread reads at explicit offsets, so the descriptor's own offset never moves.
    const ssize_t got = ::pread(fd, bytes.get() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return FileCheck::Unreadable;  // error, or the file shrank under us
    done += static_cast<std::size_t>(got);
  }
  bytes.get()[size] = '\0';
  const FileCheck check = checkOwnFile(bytes.get(), size);
  if (check != FileCheck::Ok) return check;
  image.bytes = std::move(bytes);
  image.length = static_cast<int32_t>(size);
  return FileCheck::Ok;
}

}  // namespace vellora
