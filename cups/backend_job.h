// The CUPS backend's job: one print job that CUPS hands to the backend
// `vellora` (argv: job, user, title, copies, options, [file]; the data on
// standard input unless a file is named; DEVICE_URI "vellora:/PDFPORT1:"
// naming the port), played through the port monitor as the spooler would.
//
// Design notes
// 1. The backend runs as root (mode 0700), outside every user's session. It
//    fixes the job's owner once, at the start, from CUPS's user name: a
//    local user, else (a remote client of a shared queue) the local user the
//    administrator named for such jobs (settings::kCupsRemoteJobUserValue, a
//    machine value; off by default: the job is refused). Root is never a
//    stand-in for somebody else.
// 2. Everything of the job happens with the owner's identity: the driver
//    stage (`velldrv`) runs as the owner, so the owner's printer settings
//    apply and nothing the owner could not read is read for them; the job's
//    record belongs to the owner, so the monitor (`spoolqnt`) writes,
//    protects and names the file as the owner and hands the next action to
//    the owner's resident `mailhop`. The backend itself opens no path a user
//    chose: its input is what CUPS gives it, its one file is an unnamed
//    temporary file of its own.
// 3. States: started -> converting (velldrv running, its output copied into
//    the temporary file) -> printing (the spooler host drives the monitor)
//    -> done. SIGTERM (CUPS cancels the job) may come in any state: while
//    converting it ends `velldrv`; once the job is queued it cancels the
//    job's record, so the host stops the data and the monitor keeps no
//    file and runs nothing.
// 4. CUPS learns the outcome from "INFO:"/"ERROR:"/"STATE:" lines on
//    standard error and the exit status (cups/backend.h): a job that can
//    never print (input not convertible, owner refused) is cancelled; one
//    that failed where it was to be written (a folder the owner cannot
//    write, a full disk) fails, and the queue's error policy decides; a
//    queue whose port has no Vellora printer stops. A failure the owner
//    must know about also goes to their session as a desktop notification
//    through their `mailhop`.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/process.h"

namespace vellora::cups {

// What CUPS hands over for one job.
struct BackendJob {
  std::string cupsJobId;
  std::string userName;  // CUPS's requesting user
  std::string title;
  std::string file;  // empty: the data is on standard input
  std::string deviceUri;
};

// The port a device URI names: "vellora:/PDFPORT1:", "vellora://PDFPORT1:"
// or "vellora:PDFPORT1:" give "PDFPORT1:". False for any other URI.
bool portFromDeviceUri(const std::string& uri, std::string& port);

// Who the job belongs to (design note 1). False with the reason for the
// user in `why` when the job is refused.
bool resolveJobOwner(const std::string& cupsUser, platform::RunAsUser& owner, bool& ownerIsRoot,
                     std::string& why);

// The device lines for `lpinfo -v`: one per port of the Vellora monitor
// (the default port when none can be listed).
std::string deviceListing();

// The driver stage program: the driver registered for the printer, else
// beside the backend's real file, else in the folder the installation
// recorded (the port key's installDir, machine value), else in the usual
// install folders. Empty when none is found.
std::string findDriverProgram(const std::string& portName, const std::string& printerName);

// Cancellation from SIGTERM, for whichever stage the job is in.
class JobCancel {
 public:
  // From the signal watcher: the job is cancelled.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  // The stage in progress registers what cancelling must stop.
  void setDriverProcess(pid_t pid);
  void setQueuedJob(const std::string& printerName, uint32_t jobId);

 private:
  void stopLocked();
  std::mutex mutex_;
  std::atomic<bool> cancelled_{false};
  pid_t driver_ = -1;
  std::string printer_;
  uint32_t jobId_ = 0;
};

// CUPS's exit codes for the outcome, with the lines already written.
int runJob(const BackendJob& job, JobCancel& cancel);

}  // namespace vellora::cups
