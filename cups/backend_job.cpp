/*
 * Carries one CUPS job from its device URI to a saved document. runJob takes the port from the
 * URI, fixes the job's owner, and finds the printer and driver program for that port. It then runs
 * the driver as the owner into an unnamed temporary file and hands that file to
 * spooler::printFile. Progress goes to CUPS as prefixed lines on standard error, and the outcome
 * as a CUPS_BACKEND exit code. JobCancel is shared with the SIGTERM thread: each stage registers
 * the driver's pid or the queued job's id there, so a cancel stops whatever is registered at that
 * moment.
 */
#include "cups/backend_job.h"

#include <cups/backend.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mail/dispatcher_handoff.h"
#include "platform/command_line.h"
#include "platform/file_descriptor.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/system_info.h"
#include "platform/user_account.h"
#include "settings/registry_layout.h"
#include "spooler/spool_host.h"

namespace vellora::cups {

using platform::UniqueFd;

namespace {

// One line for CUPS: "PREFIX: text", the text kept on one line.
void report(const char* prefix, const std::string& text) {
  // Line breaks become spaces so a message such as "x\nERROR: y" cannot reach CUPS as a second
  // line with its own prefix.
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(stderr, "%s: %s\n", prefix, line.c_str());
}

// The size is checked before each append, so the kept text can exceed this by at most one read of
// the 256 KiB buffer.
constexpr std::size_t kMaxDriverMessages = 64 * 1024;

std::string machineValue(const char* keyPath, const char* name) {
  // Root reads the machine's values only (no user's layer).
  platform::RegKey key;
  std::string text;
  // A missing key and a missing value both give the empty string, so callers treat "unset" and
  // "empty" alike.
  if (key.open(platform::RegHive::LocalMachine, keyPath, platform::kKeyQueryValue) != platform::kRegOk)
    return {};
  if (key.queryText(name, text) != platform::kRegOk) return {};
  return text;
}

// The Vellora printer whose port is `port`; empty when there is none.
std::string printerForPort(const std::string& port) {
  std::vector<platform::PrinterInfo> printers;
  // Port names are compared without regard to case, and the first printer on the port wins.
  if (!platform::enumPrinters(2, printers)) return {};
  for (const platform::PrinterInfo& p : printers)
    if (strcasecmp(p.portName.c_str(), port.c_str()) == 0) return p.printerName;
  return {};
}

bool isProgram(const std::string& path) {
  struct stat st {};
  // Needs a regular file that access() says is executable; a missing or empty path fails stat.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// An unnamed file of the backend's own for the converted document.
UniqueFd makeTemporaryFile() {
  std::string folder = platform::tempDirectory();
  // O_TMPFILE makes a file that never has a name; where the filesystem refuses it, mkostemp fills
  // in the XXXXXX of the writable name, and unlink removes that name at once, leaving only the
  // descriptor.
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string name = folder + "vellora-backend-XXXXXX";
  fd = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd) ::unlink(name.c_str());
  return fd;
}

// Exactly one outcome holds: data is set only on success, error only on failure, and cancelled
// only when the job was cancelled.
struct Conversion {
  UniqueFd data;      // the product's form, at offset 0
  std::string error;  // why there is none
  bool cancelled = false;
};

// The driver stage as the owner: `velldrv - -` reads the job's data on its
// standard input and writes the product's form to a pipe, which the backend
// copies into its own unnamed file (design note 2).
Conversion convertAsOwner(const BackendJob& job, const std::string& program, const std::string& printerName,
                          const platform::RunAsUser& owner, JobCancel& cancel) {
  Conversion c;
  // Standard input is duplicated to a descriptor of 3 or above with close-on-exec, so resetting
  // `input` later never closes fd 0.
  UniqueFd input(job.file.empty() ? ::fcntl(0, F_DUPFD_CLOEXEC, 3)
                                  : ::open(job.file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input) {
    c.error = std::string("cannot read the job's data: ") + std::strerror(errno);
    return c;
  }
  UniqueFd out = makeTemporaryFile();
  if (!out) {
    c.error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return c;
  }
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    c.error = std::string("cannot start the driver stage: ") + std::strerror(errno);
    return c;
  }
  UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    c.error = std::string("cannot start the driver stage: ") + std::strerror(errno);
    return c;
  }
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

  platform::StartOptions options;
  options.stdinFd = input.get();
  options.stdoutFd = outWrite.get();
  options.stderrFd = errWrite.get();
  options.newSession = false;
  options.runAs = owner;
  int startError = 0;
  pid_t pid = platform::startProcess({program, "-", "-", "--printer", printerName}, options, &startError);
  // The parent drops its copies of the child's ends straight away; while a write end stayed open
  // here, the reads below would never see end of file.
  input.reset();
  outWrite.reset();
  errWrite.reset();
  if (pid < 0) {
    c.error = "cannot start " + program + ": " + std::strerror(startError);
    return c;
  }
  // Registered only after the start; if SIGTERM came earlier, setDriverProcess sees the flag and
  // ends the driver at once.
  cancel.setDriverProcess(pid);

  std::string messages;
  bool keptAll = true;
  int keepError = 0;
  std::vector<char> buffer(256 * 1024);
  pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  // Both pipes are read until each reaches end of file, so the driver never blocks on a full error
  // pipe while output is still being copied; `open` counts the pipes still live.
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      // POLLHUP and POLLERR count too, so a closed pipe is read, returns 0 and is retired; an fd
      // of -1 makes poll ignore that entry.
      if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        p.fd = -1;
        --open;
        continue;
      }
      if (p.fd == outRead.get()) {
        // After the first failed write the copy stops and the driver is asked to end, but both
        // pipes are still drained so it can exit; keepError keeps the first errno, or EIO when
        // errno is 0.
        if (keptAll && !platform::writeAll(out.get(), buffer.data(), static_cast<size_t>(n))) {
          keptAll = false;
          keepError = errno ? errno : EIO;
          ::kill(pid, SIGTERM);
        }
      } else if (messages.size() < kMaxDriverMessages) {
        messages.append(buffer.data(), static_cast<size_t>(n));
      }
    }
  }
  int code = -1;
  platform::waitForProcess(pid, -1, &code);
  // Cleared only after the wait, so a later cancel never signals a pid that has already been
  // reaped.
  cancel.setDriverProcess(-1);

  // The driver's warnings and errors go to the job's log; its error, if
  // any, is the reason.
  std::string driverError;
  // Each non-empty driver line goes to the job's log. The last line starting with the mark gives
  // the reason: "velldrv: error: bad file" yields "bad file", because sizeof minus 1 skips the 16
  // characters of the mark.
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    report("DEBUG", line);
    static const char kErrorMark[] = "velldrv: error: ";
    if (line.rfind(kErrorMark, 0) == 0) driverError = line.substr(sizeof kErrorMark - 1);
  }
  // Cancel is checked first, so a driver ended by SIGTERM reports as cancelled rather than failed;
  // then the copy failure, then the exit status.
  if (cancel.cancelled()) {
    c.cancelled = true;
    return c;
  }
  if (!keptAll) {
    c.error = std::string("cannot keep the converted document: ") + std::strerror(keepError);
    return c;
  }
  if (code != 0) {
    c.error = !driverError.empty() ? "the document could not be converted to PDF: " + driverError
                                   : "the driver stage failed (status " + std::to_string(code) + ")";
    return c;
  }
  // The copy left the offset at the end, and Conversion promises the data at offset 0.
  if (::lseek(out.get(), 0, SEEK_SET) != 0) {
    c.error = std::string("cannot read the converted document: ") + std::strerror(errno);
    return c;
  }
  c.data = std::move(out);
  return c;
}

// The environment of the owner's programs: their home and name, and a
// temporary folder they can write (CUPS's is not theirs).
void setOwnerEnvironment(const platform::UserAccount& account) {
  ::setenv("TMPDIR", "/tmp", 1);
  // HOME is set only when the account has one; USER and LOGNAME are always set.
  if (!account.home.empty()) ::setenv("HOME", account.home.c_str(), 1);
  ::setenv("USER", account.name.c_str(), 1);
  ::setenv("LOGNAME", account.name.c_str(), 1);
}

// A failure the owner must know about reaches their session: a desktop
// notification started by their resident dispatcher. Without one, the
// reason stays in the job's state for the print dialog to show.
void tellOwner(const std::string& ownerName, const std::string& port, const std::string& title,
               const std::string& reason) {
  std::vector<std::string> argv = {"notify-send", "--app-name=Vellora", "--icon=dialog-error",
                                   "Vellora: \"" + title + "\" was not saved", reason};
  // The notice travels as a command request for the port, handed to the owner's dispatcher. A
  // failed handoff is only logged, so the job's outcome does not depend on it.
  std::string request = mail::commandRequest(port, platform::joinCommandLine(argv));
  mail::Handoff handoff = mail::handOffRequest(ownerName, mail::monitorRequestBytes(request));
  if (handoff.result != mail::HandoffResult::Delivered)
    report("DEBUG", "no mail dispatcher of " + ownerName + " took the failure notice");
}

}  // namespace

bool portFromDeviceUri(const std::string& uri, std::string& port) {
  static const char kScheme[] = "vellora:";
  if (strncasecmp(uri.c_str(), kScheme, sizeof kScheme - 1) != 0) return false;
  std::string rest = uri.substr(sizeof kScheme - 1);
  size_t slashes = rest.find_first_not_of('/');
  if (slashes == std::string::npos || slashes > 2) return false;
  rest = rest.substr(slashes);
  if (rest.empty() || rest.size() > 255 || rest.find_first_of("/\\?#") != std::string::npos) return false;
  for (char ch : rest)
    if (static_cast<unsigned char>(ch) < 0x20) return false;
  port = rest;
  return true;
}

bool resolveJobOwner(const std::string& cupsUser, platform::RunAsUser& owner, bool& ownerIsRoot,
                     std::string& why) {
  // Outputs are reset first, so a refusal leaves no owner from an earlier call.
  owner = {};
  ownerIsRoot = false;
  platform::UserAccount account;
  bool local = platform::isUsableUserName(cupsUser) && platform::findUserByName(cupsUser, account);
  if (!local) {
    std::string standIn = machineValue(settings::kSystemConfigKeyPath, settings::kCupsRemoteJobUserValue);
    if (standIn.empty()) {
      why = "Vellora saves files only for users of this computer; \"" + cupsUser +
            "\" has no account here (an administrator can name a local user for such jobs)";
      return false;
    }
    if (!platform::isUsableUserName(standIn) || !platform::findUserByName(standIn, account) ||
        account.uid == 0) {
      why = "the user named for jobs of remote users (\"" + standIn + "\") cannot take them";
      return false;
    }
  }
  if (account.uid == 0) {
    ownerIsRoot = true;
    return true;
  }
  // owner is filled only for non-root owners; for root it stays invalid and ownerIsRoot says why.
  owner.valid = true;
  owner.uid = account.uid;
  owner.gid = account.gid;
  owner.name = account.name;
  return true;
}

std::string deviceListing() {
  std::vector<std::string> ports;
  std::vector<platform::PortInfo> all;
  // The monitor name is compared without regard to case. Each port P yields a line such as: direct
  // vellora:/P "Vellora PDF" ...
  if (platform::enumPorts(2, all))
    for (const platform::PortInfo& p : all)
      if (strcasecmp(p.monitorName.c_str(), settings::kMonitorName) == 0) ports.push_back(p.portName);
  if (ports.empty()) ports.push_back(settings::kDefaultPortName);
  std::string text;
  for (const std::string& port : ports)
    text += "direct vellora:/" + port + " \"Vellora PDF\" \"Vellora PDF (" + port +
            ")\" \"MFG:Tarnwick;MDL:Vellora PDF;CMD:PDF;CLS:PRINTER;\" \"\"\n";
  return text;
}

// The driver program the printer was installed with: setup copies it into
// the spooler's driver folder and registers its path with the driver.
static std::string registeredDriverProgram(const std::string& printerName) {
  platform::PrinterHandle handle;
  platform::PrinterInfo printer;
  if (!platform::openPrinter(printerName, handle)) return {};
  const bool found = platform::getPrinter(handle, 2, printer);
  // The handle is closed before `found` is checked, so it is released on both paths.
  platform::closePrinter(handle);
  std::vector<platform::DriverInfo> drivers;
  if (!found || !platform::enumPrinterDrivers(platform::spoolerEnvironment(), 2, drivers)) return {};
  for (const platform::DriverInfo& driver : drivers)
    if (driver.name == printer.driverName && !driver.driverPath.empty() && driver.driverPath[0] == '/')
      return driver.driverPath;
  return {};
}

std::string findDriverProgram(const std::string& portName, const std::string& printerName) {
  // Candidates are tried in order and the first executable one wins; an empty registered path
  // fails isProgram and falls through.
  std::vector<std::string> candidates = {registeredDriverProgram(printerName), platform::programDirectory() + "/velldrv"};
  std::string installDir = machineValue(settings::portKeyPath(portName).c_str(), settings::port::kInstallDir);
  if (!installDir.empty() && installDir[0] == '/') candidates.push_back(installDir + "/velldrv");
  for (const char* folder : {"/opt/vellora/bin", "/opt/vellora", "/usr/bin", "/usr/local/bin"})
    candidates.push_back(std::string(folder) + "/velldrv");
  for (const std::string& path : candidates)
    if (isProgram(path)) return path;
  return {};
}

// cancel and both setters take the same mutex and test the flag. Whichever of cancel and
// registration comes second does the stopping, so a pid or job id registered just after SIGTERM is
// still stopped.
void JobCancel::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_.store(true);
  stopLocked();
}

void JobCancel::setDriverProcess(pid_t pid) {
  std::lock_guard<std::mutex> lock(mutex_);
  driver_ = pid;
  if (cancelled_.load()) stopLocked();
}

void JobCancel::setQueuedJob(const std::string& printerName, uint32_t jobId) {
  std::lock_guard<std::mutex> lock(mutex_);
  printer_ = printerName;
  jobId_ = jobId;
  if (cancelled_.load()) stopLocked();
}

// Callers hold mutex_. A driver_ of -1 and a jobId_ of 0 mean there is nothing of that kind to
// stop.
void JobCancel::stopLocked() {
  if (driver_ > 0) ::kill(driver_, SIGTERM);
  if (jobId_ != 0) {
    // A job being printed is marked deleting: the host stops its data and
    // the monitor keeps nothing of it.
    platform::PrinterHandle printer;
    if (platform::openPrinter(printer_, printer))
      platform::setJob(printer, jobId_, platform::kJobControlCancel);
  }
}

// Exit codes: STOP for a bad URI or a missing printer or driver, CANCEL for a refused owner or
// failed conversion, FAILED for a job that could not be started or saved, OK for success or
// cancellation.
int runJob(const BackendJob& job, JobCancel& cancel) {
  std::string port;
  if (!portFromDeviceUri(job.deviceUri, port)) {
    report("ERROR", "The device URI \"" + job.deviceUri + "\" names no Vellora port (vellora:/PDFPORT1:)");
    return CUPS_BACKEND_STOP;
  }
  platform::RunAsUser owner;
  bool ownerIsRoot = false;
  std::string why;
  if (!resolveJobOwner(job.userName, owner, ownerIsRoot, why)) {
    report("ERROR", why);
    return CUPS_BACKEND_CANCEL;
  }
  platform::UserAccount account;
  // For a root owner the account is looked up by the name "root", since owner.name stays empty in
  // that case.
  platform::findUserByName(ownerIsRoot ? std::string("root") : owner.name, account);
  const std::string ownerName = ownerIsRoot ? platform::userNameOf(0) : owner.name;

  const std::string printerName = printerForPort(port);
  if (printerName.empty()) {
    report("STATE", "+other-error");
    report("ERROR", "No Vellora printer uses the port " + port + " (the installation is incomplete)");
    return CUPS_BACKEND_STOP;
  }
  const std::string driver = findDriverProgram(port, printerName);
  if (driver.empty()) {
    report("STATE", "+other-error");
    report("ERROR", "The Vellora driver stage (velldrv) is not installed");
    return CUPS_BACKEND_STOP;
  }
  // Clears the other-error state that an earlier run may have set when it stopped the queue.
  report("STATE", "-other-error");
  report("DEBUG", "CUPS job " + job.cupsJobId + " of " + job.userName + " prints as " + ownerName + " on " +
                      printerName + " (" + port + ")");

  report("INFO", "Converting \"" + job.title + "\"");
  // When the account lookup fails, a minimal account with the owner's name and home "/" stands in,
  // so USER and LOGNAME still get set.
  setOwnerEnvironment(account.name.empty() ? platform::UserAccount{0, 0, ownerName, "/"} : account);
  Conversion converted = convertAsOwner(job, driver, printerName, owner, cancel);
  if (converted.cancelled) {
    report("INFO", "Cancelled");
    return CUPS_BACKEND_OK;
  }
  if (!converted.data) {
    report("ERROR", converted.error);
    tellOwner(ownerName, port, job.title, converted.error);
    return CUPS_BACKEND_CANCEL;
  }

  report("INFO", "Saving \"" + job.title + "\"");
  spooler::PrintRequest request;
  request.printerName = printerName;
  request.title = job.title;
  request.hasTitle = true;
  request.owner = ownerIsRoot ? std::string() : owner.name;
  request.convertedData = converted.data.get();
  // The callback captures by reference and is used only during printFile; it lets a cancel delete
  // the queued job by its id.
  request.onQueued = [&](uint32_t jobId) {
    report("DEBUG", "Vellora job " + std::to_string(jobId));
    cancel.setQueuedJob(printerName, jobId);
  };
  spooler::PrintResult result;
  bool queued = spooler::printFile(request, result);
  // Unregistered right after printFile, so a later SIGTERM touches no finished job.
  cancel.setQueuedJob({}, 0);
  // A cancel that came after the job was done changes nothing of it.
  if (queued && result.printed) {
    // Takes the basename: "/home/a/doc.pdf" gives "doc.pdf". With no slash, npos + 1 is 0 and the
    // whole path is kept; a trailing slash gives an empty name and plain "Saved".
    std::string name = result.outputPath.substr(result.outputPath.find_last_of('/') + 1);
    report("INFO", name.empty() ? std::string("Saved") : "Saved \"" + name + "\"");
    return CUPS_BACKEND_OK;
  }
  if (cancel.cancelled()) {
    report("INFO", "Cancelled");
    return CUPS_BACKEND_OK;
  }
  if (!queued) {
    report("ERROR", "The job could not be started: " + result.error);
    return CUPS_BACKEND_FAILED;
  }
  // A reason from the spooler wins, then a write failure, then a cancellation, then a generic
  // text.
  std::string reason = !result.reason.empty() ? result.reason
                       : result.writeFailed   ? std::string("the file could not be written")
                       : result.cancelled     ? std::string("the job was cancelled")
                                              : std::string("the document was not saved");
  report("ERROR", reason);
  // A cancellation the spooler gave no reason for ends the job without notifying the owner.
  if (result.cancelled && result.reason.empty()) return CUPS_BACKEND_CANCEL;
  tellOwner(ownerName, port, job.title, reason);
  return CUPS_BACKEND_FAILED;
}

}  // namespace vellora::cups
