// Starting and stopping the resident dispatcher (mailhop) for the installer.
//
// Stopping finds our own mailhop processes only: those whose executable is
// the install folder's mailhop (read from /proc/<pid>/exe, also when the
// file has since been replaced), never a process that merely has the name.
// Each one's user is asked to stop through the dispatcher hand-off (command
// file deleted, event set); those still running after a short wait are
// ended.
//
// The installer never starts mailhop as root. Run through sudo from a
// desktop session it starts it for that user, as that user; otherwise the
// autostart entry starts it at each user's next login.
#pragma once

#include <string>

#include "installer/reporter.h"

namespace vellora::installer {

// Asks every running <installDir>/mailhop to stop and ends those that do not.
// True when none is left.
bool stopDispatchers(const std::string& installDir, Reporter& reporter);

// Starts mailhop -printer=… -port=… for the desktop user, when there is one
// to start it for (see above). False only when a start was tried and failed.
bool startDispatcherForSessionUser(const std::string& installDir, const std::string& printer,
                                   const std::string& port, Reporter& reporter);

}  // namespace vellora::installer
