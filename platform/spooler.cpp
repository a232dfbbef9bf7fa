/*
 * Implements a Win32-style print spooler on top of the registry store and a folder of job files.
 * Printers, monitors and drivers are registry keys under fixed paths, and their settings are
 * values read with textOf and numberOf. Each job is one text file named `<id>.job` in the shared
 * jobs folder: its owner is the job's user, and JobFile locks it with flock, with limited waiting,
 * around every read, write and removal. Monitor libraries are loaded once per library and key into
 * a process-wide cache, and ports are whatever the loaded monitors list. Every public call returns
 * false after storing a Win32 code through setLastError.
 */
#include "platform/spooler.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/file_descriptor.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/user_account.h"

namespace vellora::platform {

namespace {

constexpr char kPrinterValueName[] = "Name";
constexpr char kPrinterValuePort[] = "Port";
constexpr char kPrinterValueDriver[] = "Printer Driver";
constexpr char kPrinterValueProcessor[] = "Print Processor";
constexpr char kPrinterValueDatatype[] = "Datatype";
constexpr char kPrinterValueAttributes[] = "Attributes";
constexpr char kPrinterValuePriority[] = "Priority";
constexpr char kPrinterValueDefaultPriority[] = "Default Priority";
constexpr char kPrinterValueStartTime[] = "StartTime";
constexpr char kPrinterValueUntilTime[] = "UntilTime";
constexpr char kPrinterValueStatus[] = "Status";
constexpr char kPrinterValueShareName[] = "Share Name";
constexpr char kPrinterValueComment[] = "Description";
constexpr char kPrinterValueLocation[] = "Location";
constexpr char kPrinterValueParameters[] = "Parameters";
constexpr char kPrinterValueSepFile[] = "Separator File";
constexpr char kPrinterValueDevMode[] = "Default DevMode";
constexpr char kMonitorValueDriver[] = "Driver";
constexpr char kDriverValueDriver[] = "Driver";
constexpr char kDriverValueDataFile[] = "Data File";
constexpr char kDriverValueConfigFile[] = "Configuration File";
constexpr char kDriverValueVersion[] = "Version";

// Case-insensitive ASCII comparison, matching the registry's own rule for key and value names.
bool sameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Turns a registry status into the code the spooler reports. Access denied and not found get their
// Win32 codes; every other status is passed on with its numeric value unchanged.
DWORD errorFromRegistry(RegStatus status) {
  switch (status) {
    case kRegAccessDenied: return kErrorAccessDenied;
    case kRegNotFound: return kErrorFileNotFound;
    default: return static_cast<DWORD>(status);
  }
}

// Lets a failing path set the last error and return false in one statement, as `return
// fail(code);`.
bool fail(DWORD code) {
  setLastError(code);
  return false;
}

// A name that can be one registry key: not empty, no '\'.
bool validKeyName(const std::string& name) { return !name.empty() && name.find('\\') == std::string::npos; }

// The registry path of a printer's key. The caller must have checked the name with validKeyName,
// because a '\' would point into a deeper key.
std::string printerPath(const std::string& name) { return std::string(kPrintersKeyPath) + "\\" + name; }

// An empty string when the value is missing or is not REG_SZ, since the query's status is ignored.
// Callers cannot tell an absent value from an empty one.
std::string textOf(const RegKey& key, const char* name) {
  std::string text;
  key.queryText(name, text);
  return text;
}

// `fallback` is returned when the value is absent or is not REG_DWORD (queryDword accepts
// REG_DWORD only). For example, a printer with no Priority value reads as 1 in getPrinter.
DWORD numberOf(const RegKey& key, const char* name, DWORD fallback = 0) {
  uint32_t value = fallback;
  return key.queryDword(name, value) == kRegOk ? value : fallback;
}

// Maps the three known environments to their driver folder names. Any other name keeps its
// spelling, with '/' and '\' turned into '_' so it stays a single path component.
std::string environmentFolder(const std::string& environment) {
  if (sameText(environment, "Windows NT x86")) return "w32x86";
  if (sameText(environment, "Windows 4.0")) return "win40";
  if (sameText(environment, "Windows x64")) return "x64";
  std::string folder;
  for (char c : environment) folder += (c == '/' || c == '\\') ? '_' : c;
  return folder;
}

// An empty environment counts as known, and callers then use spoolerEnvironment().
bool knownEnvironment(const std::string& environment) {
  return environment.empty() || sameText(environment, "Windows NT x86") ||
         sameText(environment, "Windows 4.0") || sameText(environment, "Windows x64");
}

// ---------------------------------------------------------------- job files

bool uidOfUser(const std::string& name, uid_t& uid, gid_t& gid) {
  // Looks up the user by name and fills in both uid and gid, so that addJob can give the job file
  // to that user and that user's primary group.
  UserAccount account;
  if (!findUserByName(name, account)) return false;
  uid = account.uid;
  gid = account.gid;
  return true;
}

std::string machineName() {
  // The buffer is zeroed and gethostname gets one byte less than its size, so the result is
  // NUL-terminated even when the name is cut short. If the call fails, the machine is reported as
  // "localhost".
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "localhost";
  return host;
}

// Values are written one per line; bytes that would break a line (and '%')
// are written as %XX.
std::string encodeValue(const std::string& text) {
  // Escapes control bytes, DEL and '%' itself so that no value can hold a newline and end its line
  // early. For example, "a\nb%" becomes "a%0Ab%25".
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == '%' || c == 0x7F) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The inverse of encodeValue. A '%' that is not followed by two hex digits is kept as a literal
// character, so malformed input still decodes to something rather than failing.
std::string decodeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      char hex[3] = {text[i + 1], text[i + 2], 0};
      char* end = nullptr;
      long v = std::strtol(hex, &end, 16);
      if (end == hex + 2) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// One `name=value` line per field. The job's user is not written: the owner of the file is the
// job's user (see JobFile::read).
std::string formatJob(const JobInfo& job) {
  std::string out;
  auto line = [&](const char* name, const std::string& value) {
    out += std::string(name) + "=" + encodeValue(value) + "\n";
  };
  line("id", std::to_string(job.jobId));
  line("printer", job.printerName);
  line("machine", job.machineName);
  line("document", job.document);
  line("datatype", job.datatype);
  line("status", std::to_string(job.status));
  line("statusText", job.statusText);
  line("priority", std::to_string(job.priority));
  line("submitted", std::to_string(job.submitted));
  line("size", std::to_string(job.size));
  line("totalPages", std::to_string(job.totalPages));
  line("driver", job.driverName);
  line("processor", job.printProcessor);
  line("parameters", job.parameters);
  return out;
}

// Fields are matched by exact name. Lines without '=' and unknown names are skipped, and numbers
// that do not parse become 0. The record counts only if it has a nonzero id and a printer name.
bool parseJob(const std::string& text, JobInfo& job) {
  bool haveId = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    std::string value = decodeValue(line.substr(eq + 1));
    auto number = [&]() { return std::strtoull(value.c_str(), nullptr, 10); };
    if (name == "id") {
      // A record with id 0 is treated as having no id.
      job.jobId = static_cast<DWORD>(number());
      haveId = job.jobId != 0;
    } else if (name == "printer")
      job.printerName = value;
    else if (name == "machine")
      job.machineName = value;
    else if (name == "document")
      job.document = value;
    else if (name == "datatype")
      job.datatype = value;
    else if (name == "status")
      job.status = static_cast<DWORD>(number());
    else if (name == "statusText")
      job.statusText = value;
    else if (name == "priority")
      job.priority = static_cast<DWORD>(number());
    else if (name == "submitted")
      job.submitted = static_cast<int64_t>(number());
    else if (name == "size")
      job.size = number();
    else if (name == "totalPages")
      job.totalPages = static_cast<DWORD>(number());
    else if (name == "driver")
      job.driverName = value;
    else if (name == "processor")
      job.printProcessor = value;
    else if (name == "parameters")
      job.parameters = value;
  }
  return haveId && !job.printerName.empty();
}

// Anyone who can open a job file can lock it, and every user can read every
// job file; so nobody waits for a job's lock without limit. A reader that
// cannot have the shared lock soon reads without it (and takes only a
// reading that two reads agree on); a writer that cannot have the exclusive
// lock gives up with ERROR_SHARING_VIOLATION; a removal goes ahead, since
// taking the name away does not touch the record.
constexpr int kReadPatienceMs = 50;
// Waits used by lockWithin: 50 ms for a shared lock before reading unlocked, 1 s for an exclusive
// lock before a write gives up.
constexpr int kWritePatienceMs = 1000;

// Polls a non-blocking flock every 2 ms until the deadline passes. EINTR and EWOULDBLOCK retry;
// any other error returns false at once.
bool lockWithin(int fd, int operation, int patienceMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  for (;;) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(2000);
  }
}

// Reads with pread from offset 0, so the descriptor's file position is never moved. readRecord can
// therefore read the same descriptor again and compare the two readings.
bool readWhole(int fd, std::string& text) {
  text.clear();
  char buf[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

// The record of an open job file. Without the lock, a reading counts only
// when the next one agrees with it (a writer may be half-way through).
bool readRecord(int fd, bool locked, JobInfo& job) {
  // When the lock is held, the single reading is parsed. Without it, up to 20 more readings are
  // taken 1 ms apart until two in a row agree. If none agree, the last reading is parsed, and
  // parseJob then decides whether it holds a valid record.
  std::string text, again;
  if (!readWhole(fd, text)) return false;
  for (int tries = 0; !locked && tries < 20; ++tries) {
    if (!readWhole(fd, again)) return false;
    if (again == text) break;
    text.swap(again);
    usleep(1000);
  }
  return parseJob(text, job);
}

// Write needs an exclusive lock. Read settles for an unlocked reading, and Remove goes ahead
// without the lock.
enum class JobAccess { Read, Write, Remove };

// An open job file, locked while it is read or written.
class JobFile {
 public:
  // Opens job `id`. False with the last error set when it is not there, not
  // ours to change, or (for writing) locked by someone else for too long.
  bool open(DWORD id, JobAccess access) {
    // O_NOFOLLOW keeps a planted link from being read as a job, so ELOOP is reported the same way
    // as a missing job. O_NONBLOCK stops the open from hanging if the name is a FIFO, which the
    // S_ISREG check then rejects.
    path_ = spoolJobsDirectory() + "/" + std::to_string(id) + ".job";
    const bool write = access != JobAccess::Read;
    fd_.reset(::open(path_.c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd_) return fail(errno == ENOENT || errno == ELOOP ? kErrorInvalidParameter : kErrorAccessDenied);
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kErrorInvalidParameter);
    // Only a writer fails without the lock. A reader goes on unlocked and readRecord compensates,
    // and a removal only unlinks the name.
    locked_ = lockWithin(fd_.get(), write ? LOCK_EX : LOCK_SH, write ? kWritePatienceMs : kReadPatienceMs);
    if (!locked_ && access == JobAccess::Write) return fail(kErrorSharingViolation);
    // A job removed while we waited for the lock is gone.
    if (fstat(fd_.get(), &st) != 0 || st.st_nlink == 0) return fail(kErrorInvalidParameter);
    // The file's owner is recorded here and becomes the job's user in read().
    owner_ = st.st_uid;
    return true;
  }
  bool read(JobInfo& job) {
    if (!readRecord(fd_.get(), locked_, job)) return fail(kErrorInvalidParameter);
    // The user comes from the file owner, never from the text. Giving a file to another user takes
    // chown, which addJob does only for a caller running with effective uid 0.
    job.userName = userNameOf(owner_);
    job.notifyName = job.userName;
    return true;
  }
  bool write(const JobInfo& job) {
    // Writes the new record over the old one from offset 0, then truncates to its length. A
    // shorter record therefore leaves no tail of the old one behind.
    std::string text = formatJob(job);
    if (pwrite(fd_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      return fail(kErrorAccessDenied);
    if (ftruncate(fd_.get(), static_cast<off_t>(text.size())) != 0) return fail(kErrorAccessDenied);
    return true;
  }
  bool remove() {
    // Unlinks by path, so the name is removed even if it was replaced after open(). Permission to
    // do so follows the sticky jobs folder.
    if (unlink(path_.c_str()) != 0) return fail(kErrorAccessDenied);
    return true;
  }
  // The open file, for a holder that keeps it (the lock goes with it).
  UniqueFd takeDescriptor() {
    // Drops the flock before handing the descriptor over, so a held job never blocks other readers
    // or writers. The descriptor still identifies the file that was read.
    if (locked_) flock(fd_.get(), LOCK_UN);
    locked_ = false;
    return std::move(fd_);
  }

 private:
  UniqueFd fd_;
  bool locked_ = false;
  std::string path_;
  uid_t owner_ = 0;
};

// An existing entry counts only if lstat finds a real directory; a link to one does not. Otherwise
// the spool folder and the jobs folder are created and then checked again.
bool ensureJobsDirectory() {
  std::string spool = stateRoot() + "/spool";
  std::string jobs = spoolJobsDirectory();
  struct stat st {};
  if (lstat(jobs.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!makeDirectories(spool, 0755)) return false;
  if (mkdir(jobs.c_str(), 0755) != 0 && errno != EEXIST) return false;
  // Every user queues jobs here; the sticky bit keeps users from removing
  // each other's.
  chmod(jobs.c_str(), 01777);
  // chmod's result is not checked. What this returns only says whether a directory now exists at
  // the path.
  return lstat(jobs.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Collects the nonzero numeric ids of `<digits>.job` names and returns them in ascending order.
// That order is the queue order readJobs uses.
std::vector<DWORD> listJobIds() {
  std::vector<DWORD> ids;
  DIR* dir = opendir(spoolJobsDirectory().c_str());
  if (!dir) return ids;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 5 || name.compare(name.size() - 4, 4, ".job") != 0) continue;
    char* end = nullptr;
    unsigned long id = std::strtoul(name.c_str(), &end, 10);
    if (id != 0 && end && std::string(end) == ".job") ids.push_back(static_cast<DWORD>(id));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The id a new job tries first: one above the highest in the folder, or,
// when that would overflow, the lowest free one. The creator finds it and
// takes it by creating the file exclusively; nothing that other users can
// write decides it (the former counter file beside the jobs was writable by
// everyone, so any user could choose the id of the next job of anyone).
DWORD candidateJobId(const std::vector<DWORD>& sortedIds) {
  // For example, ids {1,2,5} give 6. If the highest id is 0xFFFFFFFF, ids {1,2,4,0xFFFFFFFF} give
  // 3, the first gap counting up from 1.
  if (sortedIds.empty()) return 1;
  if (sortedIds.back() < 0xFFFFFFFFu) return sortedIds.back() + 1;
  DWORD id = 1;
  for (DWORD used : sortedIds) {
    if (used == id)
      ++id;
    else if (used > id)
      break;
  }
  return id;
}

// Jobs of one printer (or all when printer is null), in id order.
std::vector<JobInfo> readJobs(const std::string* printer) {
  // Files that cannot be opened or parsed are skipped. Every job of every printer is read before
  // the printer filter is applied, so the cost grows with the whole queue.
  std::vector<JobInfo> jobs;
  for (DWORD id : listJobIds()) {
    JobFile file;
    JobInfo job;
    if (!file.open(id, JobAccess::Read) || !file.read(job)) continue;
    if (printer && !sameText(job.printerName, *printer)) continue;
    jobs.push_back(std::move(job));
  }
  DWORD position = 0;
  std::string current;
  // Positions start at 1 and count only the jobs of the requested printer, in id order.
  for (JobInfo& job : jobs) job.position = ++position;
  return jobs;
}

// Level 1 keeps only the fields of a level-1 job record. Notify name, driver, processor,
// parameters and size are cleared.
void trimToLevel(JobInfo& job, DWORD level) {
  if (level != 1) return;
  job.notifyName.clear();
  job.driverName.clear();
  job.printProcessor.clear();
  job.parameters.clear();
  job.size = 0;
}

// ---------------------------------------------------------------- monitors

struct LoadedMonitors {
  // The mutex guards byPath. Entries are keyed by library path plus monitor key and are never
  // erased here, so pointers handed out by loadMonitor stay valid.
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<MonitorLibrary>> byPath;
};

LoadedMonitors& loadedMonitors() {
  // Allocated and never deleted, so cached libraries are never unloaded by static destruction
  // while callers still hold their pointers.
  static LoadedMonitors* monitors = new LoadedMonitors();  // kept for the process's life
  return *monitors;
}

// Each subkey of the monitors key is a monitor name, including keys that do not yet name a
// library. An unreadable key gives an empty list.
std::vector<std::string> monitorNames() {
  std::vector<std::string> names;
  RegKey key;
  if (key.open(RegHive::LocalMachine, kMonitorsKeyPath, kKeyRead) != kRegOk) return names;
  std::string name;
  for (uint32_t i = 0; key.enumSubKey(i, name) == kRegOk; ++i) names.push_back(name);
  return names;
}

// True only if some loadable monitor lists the port, compared without regard to case.
bool portExists(const std::string& portName) {
  std::vector<PortInfo> ports;
  if (!enumPorts(1, ports)) return false;
  for (const PortInfo& port : ports)
    if (sameText(port.portName, portName)) return true;
  return false;
}

}  // namespace

// Fills in a PrinterHandle's private state. openPrinter is the only caller here.
struct PrinterHandleAccess {
  static void set(PrinterHandle& handle, const std::string& name, DWORD access) {
    handle.open_ = true;
    handle.name_ = name;
    handle.access_ = access;
  }
};

// The Windows version as every component reads it (VELLORA_WINVER "98",
// "4.10"... name the 95/98 line; "nt4" and "4.0" are NT 4).
std::string spoolerEnvironment() {
  // Only a version that is read successfully and is outside the NT family gives "Windows 4.0".
  // Anything else, including a failed read, gives "Windows NT x86".
  WindowsVersion version;
  return windowsVersion(version) && !version.isNtFamily() ? "Windows 4.0" : "Windows NT x86";
}

std::string spoolJobsDirectory() { return stateRoot() + "/spool/jobs"; }

// ---------------------------------------------------------------- printers

bool openPrinter(const std::string& printerName, PrinterHandle& handle, DWORD desiredAccess) {
  // Any earlier printer is closed first, so a failed open leaves the handle closed.
  handle.close();
  if (!validKeyName(printerName)) return fail(kErrorInvalidPrinterName);
  RegKey key;
  // Opening with query rights proves the printer exists and that the caller may read it.
  RegStatus status = key.open(RegHive::LocalMachine, printerPath(printerName), kKeyQueryValue);
  if (status == kRegNotFound) return fail(kErrorInvalidPrinterName);
  if (status != kRegOk) return fail(errorFromRegistry(status));
  if (desiredAccess == 0) desiredAccess = kPrinterAccessUse;
  // Administering a printer takes the right to change its key.
  if (desiredAccess & (kPrinterAccessAdminister | 0x10000)) {
    // A second open with full access is used only as a test of the caller's rights; the key is
    // closed again when `admin` goes out of scope.
    RegKey admin;
    RegStatus rights = admin.open(RegHive::LocalMachine, printerPath(printerName), kKeyAllAccess);
    if (rights != kRegOk) return fail(errorFromRegistry(rights));
  }
  // The handle carries the Name value as it was stored when there is one, so a printer opened as
  // "laser" can report "Laser" if it was added that way.
  std::string stored = textOf(key, kPrinterValueName);
  PrinterHandleAccess::set(handle, stored.empty() ? printerName : stored, desiredAccess);
  return true;
}

bool closePrinter(PrinterHandle& handle) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  handle.close();
  return true;
}

bool getPrinter(const PrinterHandle& handle, DWORD level, PrinterInfo& info) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  RegKey key;
  // The key is opened again rather than kept in the handle, so a printer deleted since openPrinter
  // is reported as an invalid printer name.
  RegStatus status = key.open(RegHive::LocalMachine, printerPath(handle.printerName()), kKeyQueryValue);
  if (status != kRegOk)
    return fail(status == kRegNotFound ? kErrorInvalidPrinterName : errorFromRegistry(status));
  info = PrinterInfo{};
  info.printerName = handle.printerName();
  info.comment = textOf(key, kPrinterValueComment);
  info.driverName = textOf(key, kPrinterValueDriver);
  info.location = textOf(key, kPrinterValueLocation);
  // Joined with commas, which is why addPrinter refuses names that contain a comma.
  info.description = info.printerName + "," + info.driverName + "," + info.location;
  if (level == 2) {
    info.shareName = textOf(key, kPrinterValueShareName);
    info.portName = textOf(key, kPrinterValuePort);
    info.sepFile = textOf(key, kPrinterValueSepFile);
    info.printProcessor = textOf(key, kPrinterValueProcessor);
    info.datatype = textOf(key, kPrinterValueDatatype);
    info.parameters = textOf(key, kPrinterValueParameters);
    RegValue devMode;
    if (key.queryValue(kPrinterValueDevMode, devMode) == kRegOk) info.devMode = devMode.data;
    info.attributes = numberOf(key, kPrinterValueAttributes);
    info.priority = numberOf(key, kPrinterValuePriority, 1);
    info.defaultPriority = numberOf(key, kPrinterValueDefaultPriority);
    info.startTime = numberOf(key, kPrinterValueStartTime);
    info.untilTime = numberOf(key, kPrinterValueUntilTime);
    info.status = numberOf(key, kPrinterValueStatus);
    // Counting the printer's jobs reads every job file in the queue.
    info.jobs = static_cast<DWORD>(readJobs(&info.printerName).size());
  }
  return true;
}

bool enumPrinters(DWORD level, std::vector<PrinterInfo>& printers) {
  printers.clear();
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  RegKey key;
  // A store without a printers key reports success with an empty list. A printer that cannot be
  // opened or read is left out rather than failing the whole enumeration.
  if (key.open(RegHive::LocalMachine, kPrintersKeyPath, kKeyRead) != kRegOk) return true;
  std::string name;
  for (uint32_t i = 0; key.enumSubKey(i, name) == kRegOk; ++i) {
    PrinterHandle handle;
    PrinterInfo info;
    if (openPrinter(name, handle) && getPrinter(handle, level, info)) printers.push_back(std::move(info));
  }
  return true;
}

bool addPrinter(DWORD level, const PrinterInfo& info, PrinterHandle* handle) {
  if (level != 2) return fail(kErrorInvalidLevel);
  // The name becomes one registry key and is also joined with commas in getPrinter's description,
  // so '\' and ',' are both refused.
  if (!validKeyName(info.printerName) || info.printerName.find(',') != std::string::npos)
    return fail(kErrorInvalidPrinterName);
  RegKey existing;
  if (existing.open(RegHive::LocalMachine, printerPath(info.printerName), kKeyQueryValue) == kRegOk)
    return fail(kErrorPrinterAlreadyExists);
  std::vector<DriverInfo> drivers;
  bool driverFound = false;
  // The driver must be installed for this system's own environment, and is matched by name without
  // regard to case.
  if (enumPrinterDrivers(spoolerEnvironment(), 1, drivers))
    for (const DriverInfo& driver : drivers)
      driverFound = driverFound || sameText(driver.name, info.driverName);
  if (!driverFound) return fail(kErrorUnknownPrinterDriver);
  if (!portExists(info.portName)) return fail(kErrorUnknownPort);

  RegKey key;
  // `create` also makes any missing parent keys, which needs the right to create subkeys.
  RegStatus status = key.create(RegHive::LocalMachine, printerPath(info.printerName), kKeyAllAccess);
  if (status != kRegOk) return fail(errorFromRegistry(status));
  // Status always starts at 0, whatever `info` holds. The chain stops at the first value that
  // fails to be written.
  bool ok = key.setText(kPrinterValueName, info.printerName) == kRegOk &&
            key.setText(kPrinterValuePort, info.portName) == kRegOk &&
            key.setText(kPrinterValueDriver, info.driverName) == kRegOk &&
            key.setText(kPrinterValueProcessor, info.printProcessor) == kRegOk &&
            key.setText(kPrinterValueDatatype, info.datatype) == kRegOk &&
            key.setText(kPrinterValueShareName, info.shareName) == kRegOk &&
            key.setText(kPrinterValueComment, info.comment) == kRegOk &&
            key.setText(kPrinterValueLocation, info.location) == kRegOk &&
            key.setText(kPrinterValueParameters, info.parameters) == kRegOk &&
            key.setText(kPrinterValueSepFile, info.sepFile) == kRegOk &&
            key.setDword(kPrinterValueAttributes, info.attributes) == kRegOk &&
            key.setDword(kPrinterValuePriority, info.priority) == kRegOk &&
            key.setDword(kPrinterValueDefaultPriority, info.defaultPriority) == kRegOk &&
            key.setDword(kPrinterValueStartTime, info.startTime) == kRegOk &&
            key.setDword(kPrinterValueUntilTime, info.untilTime) == kRegOk &&
            key.setDword(kPrinterValueStatus, 0) == kRegOk;
  if (ok && !info.devMode.empty()) {
    RegValue devMode;
    devMode.type = kRegBinary;
    devMode.data = info.devMode;
    ok = key.setValue(kPrinterValueDevMode, devMode) == kRegOk;
  }
  if (!ok) {
    // A partly written printer is removed again so that no half-configured key stays behind. The
    // removal's result is not checked, and the caller sees access denied.
    deleteKeyTree(RegHive::LocalMachine, printerPath(info.printerName));
    return fail(kErrorAccessDenied);
  }
  // The new printer is opened with full access only when the caller asked for a handle.
  if (handle) return openPrinter(info.printerName, *handle, kPrinterAllAccess);
  return true;
}

bool deletePrinter(PrinterHandle& handle) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  if (!(handle.access() & (kPrinterAccessAdminister | 0x10000))) return fail(kErrorAccessDenied);
  std::string name = handle.printerName();
  // The printer's key goes first. Its queued jobs are then removed one by one without waiting for
  // their locks; any job that cannot be opened stays in the folder.
  RegStatus status = deleteKeyTree(RegHive::LocalMachine, printerPath(name));
  if (status != kRegOk) return fail(errorFromRegistry(status));
  for (const JobInfo& job : readJobs(&name)) {
    JobFile file;
    if (file.open(job.jobId, JobAccess::Remove)) file.remove();
  }
  return true;
}

bool setPrinterData(const PrinterHandle& handle, const std::string& valueName, DWORD type, const void* data,
                    DWORD size) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  if (!data && size) return fail(kErrorInvalidParameter);
  RegKey key;
  // Printer data lives in a settings key that every user may write. Per design note 4 of the
  // registry, an ordinary user's value goes to that user's own layer and never changes the
  // machine's value.
  if (!openSettingsKey(key, printerDataKeyPath(handle.printerName()), true)) return fail(kErrorAccessDenied);
  RegValue value;
  value.type = static_cast<RegValueType>(type);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // With size 0 and a null `data`, the value is stored empty.
  value.data.assign(bytes, bytes + size);
  RegStatus status = key.setValue(valueName, value);
  return status == kRegOk ? true : fail(errorFromRegistry(status));
}

bool getPrinterData(const PrinterHandle& handle, const std::string& valueName, DWORD* type,
                    std::vector<uint8_t>& data) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  RegKey key;
  // Opened with query rights only. A read sees the settings user's layer over the machine's value,
  // as queryValue describes.
  RegStatus status =
      key.open(RegHive::LocalMachine, printerDataKeyPath(handle.printerName()), kKeyQueryValue);
  if (status != kRegOk) return fail(errorFromRegistry(status));
  RegValue value;
  status = key.queryValue(valueName, value);
  if (status != kRegOk) return fail(errorFromRegistry(status));
  if (type) *type = value.type;
  data = value.data;
  return true;
}

// ---------------------------------------------------------------- jobs

bool addJob(const PrinterHandle& handle, const JobSubmission& submission, DWORD* jobId) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  PrinterInfo printer;
  if (!getPrinter(handle, 2, printer)) return false;
  // By default the job belongs to the caller's effective uid and gid.
  uid_t uid = geteuid();
  gid_t gid = getegid();
  // Naming another user is allowed only with effective uid 0, as for a root host submitting for a
  // job's owner. Naming oneself is accepted as the default.
  if (!submission.userName.empty() && submission.userName != userNameOf(uid)) {
    if (geteuid() != 0) return fail(kErrorAccessDenied);
    if (!uidOfUser(submission.userName, uid, gid)) return fail(kErrorInvalidParameter);
  }
  if (!ensureJobsDirectory()) return fail(kErrorAccessDenied);
  JobInfo job;
  job.printerName = printer.printerName;
  job.machineName = machineName();
  job.document = submission.document;
  // Missing submission fields take the printer's defaults. A printer whose priority is 0 gives the
  // job priority 1.
  job.datatype = submission.datatype.empty() ? printer.datatype : submission.datatype;
  job.status = kJobStatusSpooling;
  job.priority = printer.priority ? printer.priority : 1;
  job.submitted = static_cast<int64_t>(std::time(nullptr));
  job.size = submission.size;
  job.driverName = printer.driverName;
  job.printProcessor = printer.printProcessor;
  job.parameters = printer.parameters;
  // O_EXCL makes creating the file the act that claims the id. If another process created that
  // name first, the list is read again and the next candidate is taken. For example, after a clash
  // on 7 where a rescan gives 7, 8 is tried; past 0xFFFFFFFF the search wraps to 1. At most 1000
  // tries are made.
  DWORD id = candidateJobId(listJobIds());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = spoolJobsDirectory() + "/" + std::to_string(id) + ".job";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
      if (errno != EEXIST) return fail(kErrorAccessDenied);
      // Taken meanwhile (or a name planted there): look again.
      DWORD next = candidateJobId(listJobIds());
      id = next > id ? next : (id == 0xFFFFFFFFu ? 1 : id + 1);
      continue;
    }
    job.jobId = id;
    std::string text = formatJob(job);
    // fchmod repeats 0644 because the umask may have narrowed the mode at creation, and every user
    // must be able to read every job file.
    bool ok = fchmod(fd.get(), 0644) == 0 && writeAll(fd.get(), text);
    // Giving the file to the job's user makes that user its owner, which is who JobFile::read
    // reports. This step runs only when submitting for someone else.
    if (ok && uid != geteuid()) ok = fchown(fd.get(), uid, gid) == 0;
    // The close result counts too, so that a failed final write is not missed. Any failure unlinks
    // the half-made file.
    if (!fd.close()) ok = false;
    if (!ok) {
      unlink(path.c_str());
      return fail(kErrorAccessDenied);
    }
    if (jobId) *jobId = id;
    return true;
  }
  return fail(kErrorAccessDenied);
}

bool getJob(const PrinterHandle& handle, DWORD jobId, DWORD level, JobInfo& info) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  // One file, not the whole queue: hosts ask about their job often.
  JobFile file;
  JobInfo job;
  if (!file.open(jobId, JobAccess::Read) || !file.read(job) ||
      !sameText(job.printerName, handle.printerName()))
    return fail(kErrorInvalidParameter);
  std::string printer = handle.printerName();
  // The position comes from a scan of the printer's queue. If the job vanished between the two
  // reads, the position is whatever the record read left.
  for (const JobInfo& queued : readJobs(&printer))
    if (queued.jobId == jobId) job.position = queued.position;
  trimToLevel(job, level);
  info = std::move(job);
  return true;
}

bool enumJobs(const PrinterHandle& handle, DWORD firstJob, DWORD noJobs, DWORD level,
              std::vector<JobInfo>& jobs) {
  jobs.clear();
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  std::string printer = handle.printerName();
  std::vector<JobInfo> all = readJobs(&printer);
  // `firstJob` is a zero-based index into the printer's queue in id order, and at most `noJobs`
  // jobs are returned. For example, firstJob 2 with noJobs 1 on five jobs returns the third.
  for (DWORD i = firstJob; i < all.size() && jobs.size() < noJobs; ++i) {
    trimToLevel(all[i], level);
    jobs.push_back(std::move(all[i]));
  }
  return true;
}

bool enumAllJobs(std::vector<JobInfo>& jobs) {
  // Every job of every printer, at full detail, with positions counted across the whole queue.
  jobs = readJobs(nullptr);
  return true;
}

namespace {

// Opens job `jobId` of the printer for writing (or removing).
bool openJobOfPrinter(const PrinterHandle& handle, DWORD jobId, JobFile& file, JobInfo& job,
                      JobAccess access = JobAccess::Write) {
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  // For a write, the file's exclusive lock is held from here until `file` is destroyed. The
  // read-modify-write done by its callers is therefore one step as seen by other writers.
  if (!file.open(jobId, access) || !file.read(job)) return false;
  if (!sameText(job.printerName, handle.printerName())) return fail(kErrorInvalidParameter);
  return true;
}

}  // namespace

bool setJob(const PrinterHandle& handle, DWORD jobId, DWORD command) {
  JobFile file;
  JobInfo job;
  if (!openJobOfPrinter(handle, jobId, file, job)) return false;
  switch (command) {
    case kJobControlCancel:
    case kJobControlDelete:
      // A job being printed stays (deleting) until its host lets go of it,
      // so the monitor can still ask who owns it.
      if (job.status & kJobStatusPrinting) {
        job.status |= kJobStatusDeleting;
        return file.write(job);
      }
      return file.remove();
    case kJobControlPause: job.status |= kJobStatusPaused; return file.write(job);
    case kJobControlResume: job.status &= ~kJobStatusPaused; return file.write(job);
    // Restart clears only the error and printed bits; every other status bit is kept.
    case kJobControlRestart: job.status &= ~(kJobStatusError | kJobStatusPrinted); return file.write(job);
    default: return fail(kErrorInvalidParameter);
  }
}

bool setJobStatus(const PrinterHandle& handle, DWORD jobId, DWORD setBits, DWORD clearBits,
                  const std::string* statusText) {
  JobFile file;
  JobInfo job;
  if (!openJobOfPrinter(handle, jobId, file, job)) return false;
  // Bits are set first and cleared second, so a bit named in both ends up cleared.
  job.status = (job.status | setBits) & ~clearBits;
  if (statusText) job.statusText = *statusText;
  return file.write(job);
}

bool removeJob(const PrinterHandle& handle, DWORD jobId) {
  JobFile file;
  JobInfo job;
  // Remove access does not wait for the lock; it only unlinks the name.
  if (!openJobOfPrinter(handle, jobId, file, job, JobAccess::Remove)) return false;
  return file.remove();
}

// ---------------------------------------------------------------- held jobs

bool HeldJob::hold(const PrinterHandle& handle, DWORD jobId) {
  // Any job held before is let go first, so a failed hold leaves nothing held.
  release();
  if (!handle.isOpen()) return fail(kErrorInvalidHandle);
  JobFile file;
  JobInfo job;
  // The job is opened for reading only, and the lock is dropped by takeDescriptor. Holding a job
  // never blocks its writers.
  if (!file.open(jobId, JobAccess::Read) || !file.read(job)) return false;
  if (!sameText(job.printerName, handle.printerName())) return fail(kErrorInvalidParameter);
  // The descriptor the record was read through, kept: its owner and
  // identity are the job's from now on.
  fd_ = file.takeDescriptor();
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0) {
    release();
    return fail(kErrorInvalidParameter);
  }
  jobId_ = jobId;
  // Device and inode identify this exact file, so stillQueued can tell it from a new file given
  // the same name.
  device_ = st.st_dev;
  inode_ = st.st_ino;
  owner_ = st.st_uid;
  return true;
}

void HeldJob::release() {
  fd_.reset();
  jobId_ = 0;
  device_ = 0;
  inode_ = 0;
  owner_ = 0;
}

bool HeldJob::stillQueued() const {
  // True only while the held file still has a link, and while the job's name still points at that
  // same file. A removed job whose id was reused by a new job therefore reads as gone.
  if (!fd_) return false;
  struct stat held {
  }, named{};
  std::string path = spoolJobsDirectory() + "/" + std::to_string(jobId_) + ".job";
  return fstat(fd_.get(), &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
         named.st_dev == device_ && named.st_ino == inode_;
}

// ---------------------------------------------------------------- monitors

std::string monitorLibraryPath(const std::string& dllName) {
  // A name containing '/' is used as a path, unchanged. Otherwise a ".dll" suffix in any case
  // becomes a lib-prefixed ".so": "port.dll" maps to `<systemDirectory>/libport.so`. Other names
  // are looked up in the system directory unchanged.
  if (dllName.find('/') != std::string::npos) return dllName;
  std::string file = dllName;
  if (file.size() > 4 && sameText(file.substr(file.size() - 4), ".dll"))
    file = "lib" + file.substr(0, file.size() - 4) + ".so";
  return systemDirectory() + "/" + file;
}

bool enumMonitors(DWORD level, std::vector<MonitorInfo>& monitors) {
  monitors.clear();
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  for (const std::string& name : monitorNames()) {
    MonitorInfo info;
    info.name = name;
    if (level == 2) {
      RegKey key;
      // Level 2 fills in the library and environment only when the monitor's key can be read.
      // Otherwise the entry keeps just its name.
      if (key.open(RegHive::LocalMachine, std::string(kMonitorsKeyPath) + "\\" + name, kKeyQueryValue) ==
          kRegOk) {
        info.dllName = textOf(key, kMonitorValueDriver);
        info.environment = spoolerEnvironment();
      }
    }
    monitors.push_back(std::move(info));
  }
  return true;
}

bool addMonitor(DWORD level, const MonitorInfo& info) {
  if (level != 2) return fail(kErrorInvalidLevel);
  if (!validKeyName(info.name) || info.dllName.empty()) return fail(kErrorInvalidParameter);
  if (!knownEnvironment(info.environment)) return fail(kErrorInvalidEnvironment);
  std::string path = std::string(kMonitorsKeyPath) + "\\" + info.name;
  RegKey key;
  // A monitor key may exist already without a library (the installer writes
  // port settings under it); it is registered once it names its library.
  if (key.open(RegHive::LocalMachine, path, kKeyQueryValue) == kRegOk &&
      !textOf(key, kMonitorValueDriver).empty())
    return fail(kErrorPrintMonitorAlreadyInstalled);
  std::string error;
  // The library is loaded once to prove that it exists and loads before anything is written. That
  // probe is freed on return and is not put in loadMonitor's cache.
  std::unique_ptr<MonitorLibrary> probe =
      MonitorLibrary::load(monitorLibraryPath(info.dllName), path, &error);
  if (!probe) return fail(kErrorModNotFound);
  RegStatus status = key.create(RegHive::LocalMachine, path, kKeyAllAccess);
  if (status != kRegOk) return fail(errorFromRegistry(status));
  // Writing the Driver value is what registers the monitor.
  status = key.setText(kMonitorValueDriver, info.dllName);
  return status == kRegOk ? true : fail(errorFromRegistry(status));
}

bool deleteMonitor(const std::string& environment, const std::string& monitorName) {
  if (!knownEnvironment(environment)) return fail(kErrorInvalidEnvironment);
  std::string path = std::string(kMonitorsKeyPath) + "\\" + monitorName;
  RegKey key;
  if (!validKeyName(monitorName) || key.open(RegHive::LocalMachine, path, kKeyQueryValue) != kRegOk)
    return fail(kErrorUnknownPrintMonitor);
  std::vector<PortInfo> ports;
  // A monitor that fails to load lists no ports, so it never counts as in use.
  if (const MonitorLibrary* library = loadMonitor(monitorName)) library->enumPorts(1, ports);
  std::vector<PrinterInfo> printers;
  enumPrinters(2, printers);
  // The monitor is in use when any printer's port is one of the ports it lists.
  for (const PrinterInfo& printer : printers)
    for (const PortInfo& port : ports)
      if (sameText(printer.portName, port.portName)) return fail(kErrorPrintMonitorInUse);
  RegStatus status = deleteKeyTree(RegHive::LocalMachine, path);
  return status == kRegOk ? true : fail(errorFromRegistry(status));
}

const MonitorLibrary* loadMonitor(const std::string& monitorName, std::string* error) {
  std::string keyPath = std::string(kMonitorsKeyPath) + "\\" + monitorName;
  RegKey key;
  std::string dll;
  // A monitor key with no Driver value counts as not registered.
  if (!validKeyName(monitorName) || key.open(RegHive::LocalMachine, keyPath, kKeyQueryValue) != kRegOk ||
      (dll = textOf(key, kMonitorValueDriver)).empty()) {
    if (error) *error = "no monitor \"" + monitorName + "\" is registered";
    setLastError(kErrorUnknownPrintMonitor);
    return nullptr;
  }
  std::string path = monitorLibraryPath(dll);
  LoadedMonitors& loaded = loadedMonitors();
  std::lock_guard<std::mutex> lock(loaded.mutex);
  // The same library file loaded for two different monitor keys becomes two separate instances.
  std::string cacheKey = path + "\n" + keyPath;
  auto it = loaded.byPath.find(cacheKey);
  if (it != loaded.byPath.end()) return it->second.get();
  // Loading happens while the cache mutex is held, so two threads never load the same pair twice.
  std::unique_ptr<MonitorLibrary> library = MonitorLibrary::load(path, keyPath, error);
  if (!library) {
    setLastError(kErrorModNotFound);
    return nullptr;
  }
  const MonitorLibrary* result = library.get();
  loaded.byPath.emplace(cacheKey, std::move(library));
  return result;
}

const MonitorLibrary* findMonitorForPort(const std::string& portName, std::string* monitorName,
                                         std::string* error) {
  // Monitors are tried in subkey order, and the first that lists the port wins. Monitors that fail
  // to load or to enumerate are skipped.
  for (const std::string& name : monitorNames()) {
    const MonitorLibrary* library = loadMonitor(name, nullptr);
    if (!library) continue;
    std::vector<PortInfo> ports;
    if (!library->enumPorts(1, ports)) continue;
    for (const PortInfo& port : ports) {
      if (sameText(port.portName, portName)) {
        if (monitorName) *monitorName = name;
        return library;
      }
    }
  }
  if (error) *error = "no registered monitor lists the port " + portName;
  setLastError(kErrorUnknownPort);
  return nullptr;
}

// ---------------------------------------------------------------- ports

bool enumPorts(DWORD level, std::vector<PortInfo>& ports) {
  ports.clear();
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  // Monitors that fail to load or to enumerate add no ports and do not fail the call.
  for (const std::string& name : monitorNames()) {
    const MonitorLibrary* library = loadMonitor(name, nullptr);
    if (!library) continue;
    std::vector<PortInfo> some;
    if (library->enumPorts(level, some)) ports.insert(ports.end(), some.begin(), some.end());
  }
  return true;
}

bool addPort(const std::string& monitorName) {
  const MonitorLibrary* library = loadMonitor(monitorName);
  if (!library) return false;
  // The monitor is asked to add a port; the port's name is left to the monitor.
  return library->addPort(nullptr, monitorName) != FALSE;
}

bool deletePort(const std::string& portName) {
  // The port's monitor is found by asking every registered monitor for its ports.
  const MonitorLibrary* library = findMonitorForPort(portName);
  if (!library) return false;
  return library->deletePort(nullptr, portName) != FALSE;
}

bool configurePort(const std::string& portName) {
  const MonitorLibrary* library = findMonitorForPort(portName);
  if (!library) return false;
  return library->configurePort(nullptr, portName) != FALSE;
}

// ---------------------------------------------------------------- drivers

namespace {

// An empty environment means this system's own. Driver keys sit below this path as
// `Version-<n>\<name>`.
std::string driversPath(const std::string& environment) {
  return std::string(kEnvironmentsKeyPath) + "\\" +
         (environment.empty() ? spoolerEnvironment() : environment) + "\\Drivers";
}

}  // namespace

bool addPrinterDriver(DWORD level, const DriverInfo& info) {
  if (level != 2) return fail(kErrorInvalidLevel);
  if (!validKeyName(info.name)) return fail(kErrorInvalidParameter);
  if (!knownEnvironment(info.environment)) return fail(kErrorInvalidEnvironment);
  std::string path =
      driversPath(info.environment) + "\\Version-" + std::to_string(info.version) + "\\" + info.name;
  RegKey key;
  // The check covers this version only, so the same driver name may be installed under several
  // versions.
  if (key.open(RegHive::LocalMachine, path, kKeyQueryValue) == kRegOk)
    return fail(kErrorPrinterDriverAlreadyInstalled);
  RegStatus status = key.create(RegHive::LocalMachine, path, kKeyAllAccess);
  if (status != kRegOk) return fail(errorFromRegistry(status));
  bool ok = key.setText(kDriverValueDriver, info.driverPath) == kRegOk &&
            key.setText(kDriverValueDataFile, info.dataFile) == kRegOk &&
            key.setText(kDriverValueConfigFile, info.configFile) == kRegOk &&
            key.setDword(kDriverValueVersion, info.version) == kRegOk;
  return ok ? true : fail(kErrorAccessDenied);
}

bool enumPrinterDrivers(const std::string& environment, DWORD level, std::vector<DriverInfo>& drivers) {
  drivers.clear();
  if (level != 1 && level != 2) return fail(kErrorInvalidLevel);
  if (!knownEnvironment(environment)) return fail(kErrorInvalidEnvironment);
  std::string env = environment.empty() ? spoolerEnvironment() : environment;
  RegKey versions;
  if (versions.open(RegHive::LocalMachine, driversPath(env), kKeyRead) != kRegOk) return true;
  std::string version;
  // Walks two levels of keys: the version keys, then the driver names under each one. A key that
  // cannot be opened is skipped.
  for (uint32_t i = 0; versions.enumSubKey(i, version) == kRegOk; ++i) {
    RegKey names;
    if (versions.openSubKey(version, kKeyRead, names) != kRegOk) continue;
    std::string name;
    for (uint32_t j = 0; names.enumSubKey(j, name) == kRegOk; ++j) {
      RegKey key;
      if (names.openSubKey(name, kKeyQueryValue, key) != kRegOk) continue;
      DriverInfo info;
      info.name = name;
      if (level == 2) {
        info.environment = env;
        // A driver key without a Version value reports version 2.
        info.version = numberOf(key, kDriverValueVersion, 2);
        info.driverPath = textOf(key, kDriverValueDriver);
        info.dataFile = textOf(key, kDriverValueDataFile);
        info.configFile = textOf(key, kDriverValueConfigFile);
      }
      drivers.push_back(std::move(info));
    }
  }
  return true;
}

bool deletePrinterDriver(const std::string& environment, const std::string& driverName) {
  if (!knownEnvironment(environment)) return fail(kErrorInvalidEnvironment);
  // The in-use check compares driver names only and runs before the name or environment is looked
  // at.
  std::vector<PrinterInfo> printers;
  enumPrinters(2, printers);
  for (const PrinterInfo& printer : printers)
    if (sameText(printer.driverName, driverName)) return fail(kErrorPrinterDriverInUse);
  RegKey versions;
  std::string base = driversPath(environment);
  if (!validKeyName(driverName) || versions.open(RegHive::LocalMachine, base, kKeyRead) != kRegOk)
    return fail(kErrorUnknownPrinterDriver);
  std::string version;
  bool removed = false;
  // The driver is removed from every version key that has it, and the call stops at the first
  // removal that fails. For a name found under no version, it fails with unknown printer driver.
  for (uint32_t i = 0; versions.enumSubKey(i, version) == kRegOk; ++i) {
    std::string path = base + "\\" + version + "\\" + driverName;
    RegKey key;
    if (key.open(RegHive::LocalMachine, path, kKeyQueryValue) != kRegOk) continue;
    RegStatus status = deleteKeyTree(RegHive::LocalMachine, path);
    if (status != kRegOk) return fail(errorFromRegistry(status));
    removed = true;
  }
  return removed ? true : fail(kErrorUnknownPrinterDriver);
}

bool getPrinterDriverDirectory(const std::string& environment, std::string& path) {
  if (!knownEnvironment(environment)) return fail(kErrorInvalidEnvironment);
  // For example, "Windows NT x86" gives `<systemDirectory>/spool/drivers/w32x86`. The folder is
  // created on demand and the path is returned as true.
  path = systemDirectory() + "/spool/drivers/" +
         environmentFolder(environment.empty() ? spoolerEnvironment() : environment);
  makeDirectories(path, 0755);
  return true;
}

}  // namespace vellora::platform
