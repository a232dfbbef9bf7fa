// The job pipeline: StartDocPort, WritePort, EndDocPort.
//
// Design notes
// 1. States of a port record: idle (after OpenPort or EndDocPort) -> started
//    (StartDocPort; `started` = 1) -> writing (WritePort calls) -> finished
//    (EndDocPort: finish job, then the record is reset to idle, only
//    `portName` kept).
// 2. Orthogonally `error` goes from 0 to 1 when the job is to be discarded:
//    save-as cancelled, job UI not started, file not created, Cancel in the
//    progress dialog. It never goes back within a job. Once it is 1, every
//    WritePort consumes its data unwritten, cancels the spooler job and ends
//    the job's windows; EndDocPort then skips protection and next action.
// 3. Cancel comes from the job's UI side at any time; `error` is the one
//    word both sides share, and the spooler side re-reads it on every call.
// 4. WritePort writes each block straight to the file; nothing of the job is
//    held in memory.
// 5. Whose job it is is taken once, at StartDocPort, from the job's file
//    held open to the end. A host running as root creates and reads the
//    job's files as that owner, never through a symbolic link, and refuses a
//    job whose owner it cannot tell.
// 6. The job is written to a new file beside its final name, which it takes
//    only when the job has printed (and been protected when the port asks):
//    a failed or cancelled job leaves the folder as it was.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "monitor/monitor.h"
#include "monitor/process.h"
#include "monitor/strings.h"
#include "platform/file_descriptor.h"
#include "platform/spooler.h"
#include "platform/user_account.h"
#include "platform/user_file.h"
#include "settings/registry_layout.h"

namespace vellora::monitor {

using platform::BOOL;
using platform::FALSE;
using platform::TRUE;

namespace {

constexpr size_t kTextChars = 259;     // 260-character buffers
constexpr size_t kCommandChars = 519;  // ExecCmdLine: 520
constexpr size_t kExtensionChars = 9;  // DefaultExtension: 10
constexpr size_t kNameMaxBytes = 255;  // one file name on this system

namespace port = settings::port;

// A value too long for its buffer reads as absent (the field keeps what it had).
void readText(const platform::RegKey& key, const char* name, TString& field, size_t maxChars) {
  std::string text;
  if (key.queryText(name, text) != platform::kRegOk) return;
  TString value = widen(text);
  if (value.size() > maxChars) return;
  field = value;
}

void readNumber(const platform::RegKey& key, const char* name, uint32_t& field) {
  uint32_t value = 0;
  if (key.queryDword(name, value) == platform::kRegOk) field = value;
}

// "@path": the first line of that text file, trailing blanks removed. The
// value keeps its "@" form when the file cannot be opened. A regular file
// only (a FIFO would hang the job), opened as the job's owner could open it:
// a root host reads nothing with root's rights or groups.
void applyIndirection(TString& value, const UserIdentity& owner) {
  if (value.empty() || value[0] != MT('@')) return;
  std::string path = narrow(value.substr(1));
  platform::UniqueFd fd = platform::openRegularFileAs(path, owner, O_NOFOLLOW);
  if (!fd) return;
  FILE* file = fdopen(fd.get(), "r");
  if (!file) return;
  fd.release();
  char line[260] = {};
  if (!std::fgets(line, sizeof line, file)) line[0] = 0;
  std::fclose(file);
  std::string text = line;
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '\t' || text.back() == ' '))
    text.pop_back();
  value = widen(text);
}

// The first value of the C library's rand (the 15-bit generator of the
// original system) after seeding with the time; VELLORA_MONITOR_SEED pins
// the seed for tests. `state` carries on for the next value.
unsigned randomValue(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFF;
}

uint32_t randomSeed() {
  if (const char* seed = std::getenv("VELLORA_MONITOR_SEED"))
    return static_cast<uint32_t>(std::strtoul(seed, nullptr, 10));
  return static_cast<uint32_t>(std::time(nullptr));
}

TString numberText(unsigned value) { return widen(std::to_string(value)); }

// A file name made from the title, shortened (before its extension) when it
// would be longer than one file name may be.
TString titleFileName(const PortRecord& record) {
  TString name;
  makeFileName(record.hasTitle ? record.documentTitle.c_str() : nullptr, name, record.defaultExtension,
               record.trimNameChar);
  std::string bytes = narrow(name);
  if (bytes.size() > kNameMaxBytes) {
    std::string ext = narrow(record.defaultExtension);
    size_t keep = kNameMaxBytes > ext.size() ? kNameMaxBytes - ext.size() : 0;
    // The part made from the title is ASCII; cutting it never splits a character.
    name = widen(bytes.substr(0, keep) + ext);
  }
  return name;
}

// Whose job it is, taken from the job's file, which stays open until the
// job ends. A host that does not run as root acts as itself. A host running
// as root acts as the owner, or as root for a job of root's; it refuses
// (false) a job whose owner it cannot tell or who has no account here, rather
// than act as root for someone.
bool takeOwner(PortRecord& r) {
  platform::PrinterHandle printer;
  bool held = platform::openPrinter(narrow(r.printerName), printer) && r.job.hold(printer, r.jobid);
  if (geteuid() != 0) {
    r.ownerName = platform::userNameOf(geteuid());
    return true;
  }
  if (!held) return false;
  platform::UserAccount account;
  if (!platform::findUserById(r.job.ownerUid(), account)) return false;
  r.ownerName = account.name;
  if (account.uid == 0) {
    r.ownerIsRoot = true;
    return true;
  }
  r.actAs.valid = true;
  r.actAs.uid = account.uid;
  r.actAs.gid = account.gid;
  r.actAs.name = account.name;
  return true;
}

// Tells the host where the job goes (the job's status text).
void announceOutput(const PortRecord& r) {
  platform::PrinterHandle printer;
  if (!platform::openPrinter(narrow(r.printerName), printer)) return;
  std::string status = narrow(r.outputPath);
  platform::setJobStatus(printer, r.jobid, 0, 0, &status);
}

// The save-as dialog (SaveFilenameAction 0). False when cancelled.
bool saveAsDialog(PortRecord& record) {
  TString ext = record.defaultExtension;
  std::string extText = narrow(ext.size() > 1 ? ext.substr(1) : TString());
  for (char& c : extText)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  SaveAsRequest request;
  char buf[64];
  std::snprintf(buf, sizeof buf, loadString(kStrFilesFilter).c_str(), extText.c_str());
  request.filterDescription = buf;
  request.filterPattern = "*." + extText;
  std::string proposed = narrow(record.outputPath);
  size_t cut = proposed.find_last_of("\\/");
  request.proposedName = cut == std::string::npos ? proposed : proposed.substr(cut + 1);
  request.defaultExtension = narrow(ext);
  request.fallbackDir = narrow(record.defaultSaveDir);
  platform::RegKey key;
  if (openJobPortKey(record, platform::kKeyQueryValue, key)) {
    std::string lastDir;
    if (key.queryText(port::kLastDir, lastDir) == platform::kRegOk && lastDir.size() <= kTextChars + 1)
      request.initialDir = lastDir;
  }
  std::string chosen;
  SaveAsResult result = record.windows->saveAs(request, chosen);
  if (result == SaveAsResult::Cancelled) return false;
  if (result == SaveAsResult::Chosen) {
    size_t slash = chosen.find_last_of("\\/");
    platform::RegKey writable;
    if (slash != std::string::npos &&
        openJobPortKey(record, platform::kKeyQueryValue | platform::kKeySetValue, writable))
      writable.setText(port::kLastDir, chosen.substr(0, slash));
  }
  // The extension is added unless the name already ends in it and is more
  // than the extension alone (".pdf" becomes ".pdf.pdf").
  std::string extension = narrow(ext);
  size_t nameStart = chosen.find_last_of("\\/");
  std::string name = nameStart == std::string::npos ? chosen : chosen.substr(nameStart + 1);
  bool hasExtension = name.size() > extension.size() &&
                      strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
  if (!hasExtension) chosen += extension;
  record.outputPath = widen(chosen);
  return true;
}

// Discards the job before a file exists (the save-as dialog was cancelled,
// or the job's windows could not start): StartDocPort still succeeds, and
// the job's data is dropped.
BOOL discard(PortRecord& record) {
  record.error.store(1);
  return TRUE;
}

}  // namespace

void makeFileName(const tchar* title, TString& destination, const TString& extension, tchar trimChar) {
  if (!title) return;
  TString whole(title);
  size_t start = 0;
  size_t found = trimChar ? whole.find(trimChar) : TString::npos;
  if (found != TString::npos) {
    start = found + 1;
    while (start < whole.size() && whole[start] == MT(' ')) ++start;
  }
  TString copy = whole.substr(start);
  size_t m = copy.size();
  // Only the last '.' counts, and never one in the first position.
  for (size_t i = m; i-- > 1;) {
    if (copy[i] == MT('.')) {
      if (m - i - 1 <= 3) copy.resize(i);
      break;
    }
  }
  copy += extension;
  static const char kAllowed[] = ".$%'`-@{}~!#()&_^ ";
  for (size_t i = 0; i < m && i < copy.size(); ++i) {
    tchar c = copy[i];
    bool ok =
        (c >= MT('0') && c <= MT('9')) || (c >= MT('A') && c <= MT('Z')) || (c >= MT('a') && c <= MT('z'));
    for (const char* a = kAllowed; !ok && *a; ++a) ok = c == static_cast<tchar>(*a);
    if (!ok) copy[i] = MT('_');
  }
  destination = copy;
}

BOOL startDocPort(PortRecord* record, const tchar* printerName, uint32_t jobId, uint32_t, const tchar* title,
                  bool) {
  PortRecord& r = *record;
  r.jobid = jobId;
  r.printerName = limited(fromArg(printerName), 255);
  r.documentTitle.clear();
  r.hasTitle = false;
  r.outputPath.clear();
  r.started = 1;
  r.windows = makeJobWindows();
  if (!takeOwner(r)) {
    // Nothing of the job is read or written for nobody in particular.
    jobFailed(r, loadString(kStrOwnerUnknown));
    return discard(r);
  }
  const UserIdentity& owner = r.actAs;

  platform::RegKey key;
  if (!openJobPortKey(r, platform::kKeyQueryValue, key)) {
    messageBox(r.windows.get(), "HKEY_LOCAL_MACHINE\\" + portKeyPathOf(r.portName),
               "Error - failed to open key!!!");
  } else {
    readText(key, port::kDefaultSaveDir, r.defaultSaveDir, kTextChars);
    r.defaultExtension = widen(port::kDefaultExtensionDefault);
    readText(key, port::kDefaultExtension, r.defaultExtension, kExtensionChars);
    readText(key, port::kDefaultSaveFilename, r.defaultSaveFilename, kTextChars);
    applyIndirection(r.defaultSaveFilename, owner);
    readText(key, port::kExecCmdLine, r.execCmdLine, kCommandChars);
    readNumber(key, port::kSaveFilenameAction, r.saveFilenameAction);
    readNumber(key, port::kNextAction, r.nextAction);
    readText(key, port::kEmailSubject, r.emailSubject, kTextChars);
    readText(key, port::kEmailBody, r.emailBody, kTextChars);
    uint32_t trim = port::kTrimNameCharDefault;
    readNumber(key, port::kTrimNameChar, trim);
    r.trimNameChar = static_cast<tchar>(kWideBuild ? (trim & 0xFFFF) : (trim & 0xFF));
    key.close();
  }

  if (title) {
    r.documentTitle = limited(TString(title), kTextChars);
    r.hasTitle = true;
  }
  const TString slash = MT("/");
  switch (r.saveFilenameAction) {
    case settings::kSaveAskUser:
      r.outputPath = r.hasTitle ? titleFileName(r) : TString();
      if (!saveAsDialog(r)) {
        jobFailed(r, loadString(kStrCancelled), false);
        return discard(r);
      }
      break;
    case settings::kSaveDefaultName: r.outputPath = r.defaultSaveDir + slash + r.defaultSaveFilename; break;
    case settings::kSaveTitleName:
    case settings::kSaveTitleNameWithWait:
      r.outputPath = r.defaultSaveDir + slash + (r.hasTitle ? titleFileName(r) : TString());
      break;
    case settings::kSaveRandomName:
      r.randomState = randomSeed();
      r.outputPath = r.defaultSaveDir + slash + numberText(randomValue(r.randomState)) + r.defaultExtension;
      r.randomName = true;
      break;
    default: break;
  }

  if (r.nextAction == settings::kNextActionAsk || r.saveFilenameAction == settings::kSaveTitleNameWithWait) {
    if (!r.windows->startProgress(&r.error, narrow(r.documentTitle))) {
      systemErrorBox(nullptr, EAGAIN, "Failed to create ui thread");
      jobFailed(r, "Failed to create ui thread", false);
      return discard(r);
    }
    r.uiStarted = true;
    r.progressDialog = true;
  }

  // The job goes to a new file beside its final name (job_output.h); the
  // final name is taken when the job has printed.
  std::string path = narrow(r.outputPath);
  int error = 0;
  if (!r.output.create(path, r.jobid, owner, error)) {
    r.error.store(1);
    usleep(500 * 1000);
    systemErrorBox(r.windows.get(), error, "Error opening file: " + path);
    jobFailed(r, formatString(kStrNotCreated, {path, std::strerror(error)}), false);
    return r.started;
  }
  // Two jobs in one second draw the same random number; a name taken now
  // (or when the job ends) makes the job take the next one rather than
  // replace another job's file.
  for (int tries = 0; r.randomName && r.output.nameTaken(narrow(r.outputPath)) && tries < 32768; ++tries)
    r.outputPath = r.defaultSaveDir + slash + numberText(randomValue(r.randomState)) + r.defaultExtension;
  announceOutput(r);
  return r.started;
}

BOOL writePort(PortRecord* record, const uint8_t* buffer, uint32_t size, uint32_t* written) {
  PortRecord& r = *record;
  if (written) *written = 0;
  if (!r.started) {
    finishJob(r, false);
    return FALSE;
  }
  if (r.error.load()) {
    if (written) *written = size;
    platform::PrinterHandle printer;
    if (platform::openPrinter(narrow(r.printerName), printer)) {
      platform::setJob(printer, r.jobid, platform::kJobControlCancel);
      platform::closePrinter(printer);
    }
    finishJob(r, false);
    return TRUE;
  }
  errno = 0;
  const auto done = r.output.isOpen() ? static_cast<uint32_t>(r.output.write(buffer, size)) : 0u;
  const int writeError = errno ? errno : EIO;
  if (written) *written = done;
  r.bytesWritten += done;
  if (done < size) {
    messageBox(r.windows.get(), "writePort returning FALSE", "adsf");
    // And why (a full disk, a file size limit).
    jobFailed(r, formatString(kStrNotWritten, {narrow(r.outputPath), std::strerror(writeError)}));
    return FALSE;
  }
  if (r.windows) r.windows->progress(r.bytesWritten);
  return TRUE;
}

int writePortFromFile(PortRecord* record, int fd, uint64_t offset, uint64_t count, uint64_t* written) {
  PortRecord& r = *record;
  if (written) *written = 0;
  // A job not started, being discarded or without its file: WritePort's
  // handling applies, so the host hands the data to WritePort.
  if (!r.started || r.error.load() || !r.output.isOpen() || !r.output.isRegularFile())
    return platform::kWritePortFromFileUnsupported;
  struct stat source {};
  if (fstat(fd, &source) != 0 || !S_ISREG(source.st_mode)) return platform::kWritePortFromFileUnsupported;
  // Steps of this size keep the progress dialog moving.
  constexpr uint64_t kStep = 16u << 20;
  uint64_t done = 0;
  while (done < count) {
    const uint64_t step = std::min(kStep, count - done);
    const int64_t n = r.output.copyFrom(fd, offset + done, step);
    if (n < 0) {
      if (done == 0) return platform::kWritePortFromFileUnsupported;
      errno = EIO;  // cannot happen between the same two files; never taken for the input's end
    }
    const int copyError = errno;
    const uint64_t copied = n > 0 ? static_cast<uint64_t>(n) : 0;
    done += copied;
    r.bytesWritten += copied;
    if (written) *written = done;
    if (copied < step && copyError != 0) {
      messageBox(r.windows.get(), "writePort returning FALSE", "adsf");
      jobFailed(r, formatString(kStrNotWritten, {narrow(r.outputPath), std::strerror(copyError)}));
      return FALSE;
    }
    if (r.windows) r.windows->progress(r.bytesWritten);
    if (copied < step) break;  // the input ended: the host sees written < count
  }
  return TRUE;
}

bool placeOutput(PortRecord& r) {
  std::string path = narrow(r.outputPath);
  int error = 0;
  // The port's names replace an existing file of that name; a random name
  // never does.
  bool placed = r.output.place(path, !r.randomName, error);
  for (int tries = 0; !placed && r.randomName && error == EEXIST && tries < 32768; ++tries) {
    r.outputPath = r.defaultSaveDir + MT("/") + numberText(randomValue(r.randomState)) + r.defaultExtension;
    path = narrow(r.outputPath);
    placed = r.output.place(path, false, error);
    if (placed) announceOutput(r);
  }
  if (!placed) jobFailed(r, formatString(kStrNotSaved, {path, std::strerror(error)}));
  return placed;
}

namespace {

// Did the job really print? Found in the queue, and not paused, in error,
// being deleted, offline, out of paper or blocked. `status` gets its status
// when it was found.
bool jobCheck(const platform::PrinterHandle& printer, uint32_t jobid, uint32_t& status) {
  platform::PrinterInfo info;
  if (!platform::getPrinter(printer, 2, info)) return false;
  std::vector<platform::JobInfo> jobs;
  if (!platform::enumJobs(printer, 0, info.jobs, 2, jobs)) return false;
  for (const platform::JobInfo& job : jobs) {
    if (job.jobId != jobid) continue;
    status = job.status;
    return (job.status & platform::kJobStatusNotPrinted) == 0;
  }
  return false;
}

}  // namespace

BOOL endDocPort(PortRecord* record) {
  PortRecord& r = *record;
  bool printed = false;
  platform::PrinterHandle printer;
  if (platform::openPrinter(narrow(r.printerName), printer)) {
    // The job that is queued under its id must still be the one this job
    // started with: a record removed (and perhaps another put in its place)
    // means the job is gone.
    uint32_t status = 0;
    printed = jobCheck(printer, r.jobid, status) && r.job.stillQueued();
    if (status & platform::kJobStatusDeleting) jobFailed(r, loadString(kStrCancelled), false);
    // Takes the finished job out of the queue.
    platform::setJob(printer, r.jobid, platform::kJobControlCancel);
    platform::closePrinter(printer);
  }
  if (r.error.load()) printed = false;
  if (r.output.isOpen()) {
    // A file whose last bytes never reached the disk has not printed.
    int error = 0;
    if (!r.output.endWriting(error)) {
      jobFailed(r, formatString(kStrNotWritten, {narrow(r.outputPath), std::strerror(error)}));
      printed = false;
    }
  }
  finishJob(r, printed);
  r.resetKeepingPortName();
  return TRUE;
}

}  // namespace vellora::monitor
