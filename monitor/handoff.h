// spoolqnt's side of the dispatcher hand-off: the request goes through the
// shared module (mail/dispatcher_handoff.h); here only the monitor's
// messages for each outcome.
#pragma once

#include <string>

#include "monitor/job_windows.h"

namespace vellora::monitor {

// False when no dispatcher of that user listens ("Could not find mail
// dispatcher process mailhop.exe") or the command file cannot be created;
// true otherwise, also when writing the request failed (the event is then
// not set).
bool dispatcherHandOff(JobWindows* owner, const std::string& userName, const std::string& request);

}  // namespace vellora::monitor
