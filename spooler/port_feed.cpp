/*
 * Moves a job's bytes from a descriptor to a monitor port in two phases. While the descriptor is a
 * regular file, the monitor's in-kernel file write is called in steps of kFileStep. A loop of
 * reads and WritePort calls then resumes at base plus the bytes already counted. A throttled check
 * of stillWanted runs between steps, and the returned flags record why feeding stopped.
 */
#include "spooler/port_feed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace vellora::spooler {

namespace {

// One call moves at most this much, so cancellation is noticed between calls.
constexpr uint64_t kFileStep = 32u << 20;
// stillWanted runs at most once per interval; calls made in between report the job as still
// wanted.
constexpr auto kWantedInterval = std::chrono::milliseconds(200);

}  // namespace

FeedResult feedPort(const platform::MonitorLibrary& monitor, platform::HANDLE port, int fd,
                    uint64_t expectedSize, size_t blockSize, const std::function<bool()>& stillWanted) {
  FeedResult result;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t start = regular ? ::lseek(fd, 0, SEEK_CUR) : 0;
  // A failed lseek (-1) counts as offset 0. Every later offset is base plus the bytes moved so
  // far.
  const uint64_t base = start > 0 ? static_cast<uint64_t>(start) : 0;
  auto lastCheck = std::chrono::steady_clock::now();
  auto wanted = [&] {
    auto now = std::chrono::steady_clock::now();
    if (now - lastCheck < kWantedInterval) return true;
    lastCheck = now;
    return !stillWanted || stillWanted();
  };

  // In the kernel while the monitor takes it that way; the block loop below
  // carries on from wherever this stops.
  bool inKernel = regular;
  bool atEnd = false;
  while (inKernel && !atEnd) {
    const uint64_t ask = kFileStep;
    uint64_t moved = 0;
    const int answer = monitor.writePortFromFile(port, fd, base + result.bytes, ask, &moved);
    // Unsupported leaves atEnd false, so the block loop takes over at the same offset.
    if (answer == platform::kWritePortFromFileUnsupported) break;
    result.bytes += moved;
    if (answer == platform::FALSE) {
      result.writeFailed = true;
      return result;
    }
    // A short move means the file ended, which skips the block loop entirely.
    if (moved < ask) atEnd = true;
    if (!atEnd && !wanted()) {
      result.cancelled = true;
      return result;
    }
  }

  std::vector<uint8_t> block(blockSize ? blockSize : 65536);
  while (!atEnd) {
    const ssize_t n = regular
                          ? ::pread(fd, block.data(), block.size(), static_cast<off_t>(base + result.bytes))
                          : ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.readFailed = true;
      break;
    }
    if (n == 0) break;
    platform::DWORD written = 0;
    if (!monitor.writePort(port, block.data(), static_cast<platform::DWORD>(n), &written) ||
        written != static_cast<platform::DWORD>(n)) {
      // Bytes the port did accept still count, so the byte total stays exact after a failure.
      result.bytes += written;
      result.writeFailed = true;
      return result;
    }
    result.bytes += static_cast<uint64_t>(n);
    if (!wanted()) {
      result.cancelled = true;
      return result;
    }
  }
  // Zero means the size is unknown, so a job of unknown size is never reported as ended early.
  if (expectedSize != 0 && result.bytes < expectedSize) result.endedEarly = true;
  return result;
}

}  // namespace vellora::spooler
