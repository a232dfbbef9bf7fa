/*
 * Hands a request to the user's mail dispatcher and turns each hand-off outcome into a message box
 * and a result for the caller.
 */
#include "monitor/handoff.h"

#include "mail/dispatcher_handoff.h"
#include "monitor/monitor.h"
#include "monitor/strings.h"

namespace vellora::monitor {

bool dispatcherHandOff(JobWindows* owner, const std::string& userName, const std::string& request) {
  mail::Handoff handoff = mail::handOffRequest(userName, mail::monitorRequestBytes(request));
  switch (handoff.result) {
    case mail::HandoffResult::Delivered: return true;
    case mail::HandoffResult::NoDispatcher:
      resourceMessageBox(owner, kStrNoDispatcher, kStrError, kMbOk);
      return false;
    case mail::HandoffResult::FileNotCreated:
      systemErrorBox(owner, handoff.error, "Error opening file: " + handoff.commandFile);
      return false;
    case mail::HandoffResult::FileNotWritten:
      systemErrorBox(owner, handoff.error, "error writing to file");
      // A failed write is reported but still returns true; only a missing dispatcher or uncreated
      // command file give false.
      return true;
  }
  // Reached only for a result outside the listed cases.
  return false;
}

}  // namespace vellora::monitor
