// Hands a job's data to the port monitor: from a file, moved by the monitor
// inside the kernel where it offers that (WritePortFromFile), else read in
// blocks and given to WritePort. Shared by the spooler hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/spooler_monitor.h"

namespace vellora::spooler {

struct FeedResult {
  uint64_t bytes = 0;        // taken by the port
  bool writeFailed = false;  // the port could not take the data (WritePort FALSE)
  bool cancelled = false;    // `stillWanted` said no
  bool readFailed = false;   // the data could not be read
  bool endedEarly = false;   // the data ended before `expectedSize`
};

// Feeds everything readable from `fd`, from where it stands, to `port`. `expectedSize` is the size the
// job had when it was queued (0: unknown); less data than that is reported
// as endedEarly, never as a whole job. `stillWanted` is asked a few times a
// second; false stops the data. Blocks of `blockSize` where WritePort is used.
FeedResult feedPort(const platform::MonitorLibrary& monitor, platform::HANDLE port, int fd,
                    uint64_t expectedSize, size_t blockSize, const std::function<bool()>& stillWanted);

}  // namespace vellora::spooler
