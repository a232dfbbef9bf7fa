/*
 * Writes the installer's log lines and sends messages either to message boxes or, in quiet mode,
 * to that log. The log file is opened on the first line of level 2 or lower and then kept open; a
 * failed open is noted once on stderr and remembered, so later lines return false without
 * retrying. Every message is cut to kMaxMessageLength, and failure reports are built from
 * string-table patterns before passing through showMessage. win32ErrorText turns the codes left by
 * spooler and registry calls into the system text of those reports.
 */
#include "installer/reporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "installer/install_config.h"
#include "installer/strings.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"

namespace vellora::installer {

// The clock defaults to the local time stamp; an empty logPath falls back to kDefaultLogFile.
Reporter::Reporter(bool quiet, std::string logPath)
    : clock(&Reporter::localTimeStamp), quiet_(quiet), logPath_(logPath.empty() ? kDefaultLogFile : std::move(logPath)) {}

std::string Reporter::localTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; "%.02d" pads to two
  // digits, so 9 seconds prints as "09".
  std::snprintf(stamp, sizeof stamp, "%.02d/%.02d/%.02d-%.02d:%.02d:%.02d", local.tm_mday, local.tm_mon + 1,
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

bool Reporter::log(int level, const std::string& text) {
  // Progress lines (level 3) are dropped but return true, so callers never see them as failed
  // writes.
  if (level > kLevelNote) return true;
  // Only one open is attempted: after a failure openFailed_ stops both retries and repeated stderr
  // notices.
  if (!file_ && !openFailed_) {
    // O_NOFOLLOW makes the open fail when the log path is a symbolic link; 0644 applies only when
    // the file is created.
    file_.reset(::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file_) {
      openFailed_ = true;
      std::fprintf(stderr, "setup: cannot open the log %s\n", logPath_.c_str());
    }
  }
  if (!file_) return false;
  // Truncation comes before the trailing line ends are stripped, so a message ending in "\n" stays
  // within the 2000 characters.
  std::string message = text.substr(0, kMaxMessageLength);
  // A message's own line ends would leave empty lines between entries.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  std::string line = clock() + "," + std::to_string(level) + ", " + message + "\n";
  return platform::writeAll(file_.get(), line.data(), line.size());
}

void Reporter::showMessage(const std::string& text) {
  std::string message = text.substr(0, kMaxMessageLength);
  // Quiet mode logs at level 1, which is always within the written levels.
  if (quiet_) {
    log(kLevelMessage, message);
    return;
  }
  platform::showMessageBox(message, loadString(kStrMessageCaption), platform::kMbOk);
}

void Reporter::reportFailure(const std::string& text, const std::string& systemText) {
  // An empty system text picks the pattern without it, so a code of success adds nothing.
  showMessage(systemText.empty() ? loadString(kStrError, text)
                                 : loadString(kStrErrorWithSystemText, text, systemText));
}

void Reporter::reportFunctionFailed(const std::string& function, const std::string& systemText) {
  reportFailure(loadString(kStrFunctionFailed, function), systemText);
}

int Reporter::ask(const std::string& text, unsigned style, int quietAnswer) {
  // In quiet mode no box is shown; the question is logged (log truncates it) and the caller's
  // default answer is returned.
  if (quiet_) {
    log(kLevelMessage, text);
    return quietAnswer;
  }
  return platform::showMessageBox(text.substr(0, kMaxMessageLength), loadString(kStrMessageCaption), style);
}

// Known codes map to fixed texts; success maps to empty text, and any other code becomes "error
// <n>", for example 1234 gives "error 1234".
std::string win32ErrorText(unsigned code) {
  switch (code) {
    case platform::kErrorSuccess: return {};
    case platform::kErrorFileNotFound: return "The system cannot find the file specified.";
    case platform::kErrorPathNotFound: return "The system cannot find the path specified.";
    case platform::kErrorAccessDenied: return "Access is denied.";
    case platform::kErrorInvalidParameter: return "The parameter is incorrect.";
    case platform::kErrorModNotFound: return "The specified module could not be found.";
    case platform::kErrorProcNotFound: return "The specified procedure could not be found.";
    case platform::kErrorBadDatabase: return "The configuration registry database is corrupt.";
    case platform::kErrorPrinterDriverAlreadyInstalled: return "The specified printer driver is already installed.";
    case platform::kErrorUnknownPort: return "The specified port is unknown.";
    case platform::kErrorUnknownPrinterDriver: return "The printer driver is unknown.";
    case platform::kErrorInvalidPrinterName: return "The printer name is invalid.";
    case platform::kErrorPrinterAlreadyExists: return "The printer already exists.";
    case platform::kErrorUnknownPrintMonitor: return "The specified print monitor is unknown.";
    case platform::kErrorPrinterDriverInUse: return "The specified printer driver is currently in use.";
    case platform::kErrorPrintMonitorAlreadyInstalled: return "The specified print monitor has already been installed.";
    case platform::kErrorPrintMonitorInUse: return "The specified print monitor is currently in use.";
    case platform::kErrorPrinterHasJobsQueued: return "The requested operation is not allowed when there are jobs queued to the printer.";
    default: break;
  }
  char text[64];
  std::snprintf(text, sizeof text, "error %u", code);
  return text;
}

}  // namespace vellora::installer
