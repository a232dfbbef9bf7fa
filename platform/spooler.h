// The spooler client functions: printers, jobs, monitors, ports, drivers and
// printer data, over the registry store under the keys Windows uses
// (SYSTEM\CurrentControlSet\Control\Print\...), so the printer key that
// setPrinterData writes is the key the viewer and the options sheet read.
//
// Design notes
// 1. Printers, monitors and drivers are registry keys. Only the administrator
//    of the machine root may add or delete them (the store enforces it).
// 2. Ports belong to their monitor: enumPorts, addPort and deletePort load
//    the registered monitor library (platform/spooler_monitor.h) and call its
//    port functions, as the Windows spooler does.
// 3. Jobs are small files in <state root>/spool/jobs (mode 1777, sticky), one
//    "<id>.job" per job, owned by the user who submitted it. The owner name a
//    job reports is the file's owner, so it cannot be forged; only the owner
//    or root may change or cancel a job. Reads and writes lock the file, but
//    every user can open (and so lock) every job file: nobody waits for a
//    lock without limit (a reader goes on unlocked and trusts only a reading
//    that two reads agree on; a writer gives up with
//    ERROR_SHARING_VIOLATION). No symbolic link is ever followed. A new job
//    takes the id one above the highest in the folder by creating its file
//    exclusively; no file that users can write chooses ids.
// 4. The monitor printing a job holds its file (HeldJob) from the job's start
//    to its end: whose job it is comes from that open file, once, and a job
//    whose file has left the queue (removed, or another file under the same
//    id) counts as gone, whatever is queued under its id by then.
// 5. Cancelling a queued job removes its file. Cancelling a job that is
//    being printed marks it deleting: the host sees that, stops sending data
//    and removes the job after EndDocPort, so the monitor can still read the
//    job's owner while it finishes.
// 6. Every function returns true or false and leaves a Win32 error code as
//    the thread's last error (lastError()) when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/file_descriptor.h"
#include "platform/spooler_keys.h"
#include "platform/spooler_monitor.h"

namespace vellora::platform {

// ---- job status bits (JOB_STATUS_*) and controls (JOB_CONTROL_*)
inline constexpr DWORD kJobStatusPaused = 0x1;
inline constexpr DWORD kJobStatusError = 0x2;
inline constexpr DWORD kJobStatusDeleting = 0x4;
inline constexpr DWORD kJobStatusSpooling = 0x8;
inline constexpr DWORD kJobStatusPrinting = 0x10;
inline constexpr DWORD kJobStatusOffline = 0x20;
inline constexpr DWORD kJobStatusPaperOut = 0x40;
inline constexpr DWORD kJobStatusPrinted = 0x80;
inline constexpr DWORD kJobStatusBlockedDevq = 0x200;
// A job in any of these states at its end did not print.
inline constexpr DWORD kJobStatusNotPrinted = kJobStatusPaused | kJobStatusError | kJobStatusDeleting |
                                              kJobStatusOffline | kJobStatusPaperOut | kJobStatusBlockedDevq;

inline constexpr DWORD kJobControlPause = 1;
inline constexpr DWORD kJobControlResume = 2;
inline constexpr DWORD kJobControlCancel = 3;
inline constexpr DWORD kJobControlRestart = 4;
inline constexpr DWORD kJobControlDelete = 5;

// ---- printer access rights and attributes
inline constexpr DWORD kPrinterAccessAdminister = 0x4;
inline constexpr DWORD kPrinterAccessUse = 0x8;
inline constexpr DWORD kPrinterAllAccess = 0xF000C;
inline constexpr DWORD kPrinterAttributeLocal = 0x40;

// The environment of this spooler: "Windows 4.0" when the Windows version in
// force (VELLORA_WINVER) is of the 95/98 line, else "Windows NT x86".
std::string spoolerEnvironment();

// A printer opened by openPrinter or addPrinter; closed when destroyed.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  PrinterHandle(PrinterHandle&&) noexcept = default;
  PrinterHandle& operator=(PrinterHandle&&) noexcept = default;
  bool isOpen() const { return open_; }
  const std::string& printerName() const { return name_; }
  DWORD access() const { return access_; }
  void close() {
    open_ = false;
    name_.clear();
    access_ = 0;
  }

 private:
  friend bool openPrinter(const std::string&, PrinterHandle&, DWORD);
  friend struct PrinterHandleAccess;
  bool open_ = false;
  std::string name_;
  DWORD access_ = 0;
};

// OpenPrinter for a local printer. desiredAccess 0 means PRINTER_ACCESS_USE.
bool openPrinter(const std::string& printerName, PrinterHandle& handle, DWORD desiredAccess = 0);
bool closePrinter(PrinterHandle& handle);

// PRINTER_INFO_1 / PRINTER_INFO_2 in one structure; level 1 fills the name,
// comment and description (name,driver,location) only.
struct PrinterInfo {
  std::string printerName;
  std::string shareName;
  std::string portName;
  std::string driverName;
  std::string comment;
  std::string location;
  std::string sepFile;
  std::string printProcessor = "winprint";
  std::string datatype = "RAW";
  std::string parameters;
  std::vector<uint8_t> devMode;
  DWORD attributes = kPrinterAttributeLocal;
  DWORD priority = 1;
  DWORD defaultPriority = 0;
  DWORD startTime = 0;
  DWORD untilTime = 0;
  DWORD status = 0;
  DWORD jobs = 0;           // cJobs, filled by getPrinter and enumPrinters
  std::string description;  // level 1 pDescription
};

bool getPrinter(const PrinterHandle& handle, DWORD level, PrinterInfo& info);
bool enumPrinters(DWORD level, std::vector<PrinterInfo>& printers);
// AddPrinter at level 2: the driver must be installed and the port must be
// one that a registered monitor lists. Opens the new printer into `handle`
// when given.
bool addPrinter(DWORD level, const PrinterInfo& info, PrinterHandle* handle = nullptr);
// Deletes the printer, its driver data and its queued jobs.
bool deletePrinter(PrinterHandle& handle);

// SetPrinterData / GetPrinterData: values of the printer key
// (...\Printers\<name>\PrinterDriverData), which every user may write.
bool setPrinterData(const PrinterHandle& handle, const std::string& valueName, DWORD type, const void* data,
                    DWORD size);
bool getPrinterData(const PrinterHandle& handle, const std::string& valueName, DWORD* type,
                    std::vector<uint8_t>& data);

// JOB_INFO_1 / JOB_INFO_2 in one structure; level 1 leaves the level-2
// fields empty.
struct JobInfo {
  DWORD jobId = 0;
  std::string printerName;
  std::string machineName;
  std::string userName;
  std::string document;
  std::string datatype;
  std::string statusText;  // pStatus
  DWORD status = 0;
  DWORD priority = 1;
  DWORD position = 0;
  DWORD totalPages = 0;
  DWORD pagesPrinted = 0;
  int64_t submitted = 0;  // seconds since the epoch
  // level 2
  std::string notifyName;
  std::string driverName;
  std::string printProcessor;
  std::string parameters;
  uint64_t size = 0;
};

// What a host hands over when it queues a job (AddJob).
struct JobSubmission {
  std::string document;
  std::string datatype = "RAW";
  // Empty: the calling user. Another user only when the caller is root (a
  // host that prints on a user's behalf); the job file then belongs to them.
  std::string userName;
  uint64_t size = 0;
};

bool addJob(const PrinterHandle& handle, const JobSubmission& submission, DWORD* jobId);
bool getJob(const PrinterHandle& handle, DWORD jobId, DWORD level, JobInfo& info);
// The jobs of the printer in queue order, from position firstJob (0-based),
// at most noJobs of them.
bool enumJobs(const PrinterHandle& handle, DWORD firstJob, DWORD noJobs, DWORD level,
              std::vector<JobInfo>& jobs);
// SetJob with a JOB_CONTROL_* command. Cancel (or delete) removes a queued
// job; a job being printed is marked deleting and its host stops sending it.
bool setJob(const PrinterHandle& handle, DWORD jobId, DWORD command);
// SetJob at level 1 for the fields a host or monitor updates: the status
// bits (set, then cleared) and the status text (when given).
bool setJobStatus(const PrinterHandle& handle, DWORD jobId, DWORD setBits, DWORD clearBits,
                  const std::string* statusText = nullptr);
// The host's end of a job: removes its record whatever its state.
bool removeJob(const PrinterHandle& handle, DWORD jobId);
// Every job of every printer (for tools), in id order.
bool enumAllJobs(std::vector<JobInfo>& jobs);

// A job as the monitor printing it holds it (design note 4): its file opened
// once, at the job's start.
class HeldJob {
 public:
  // Opens job `jobId` of the printer and keeps it open; false (last error
  // set) when the printer has no such job.
  bool hold(const PrinterHandle& handle, DWORD jobId);
  void release();
  bool isHeld() const { return fd_.valid(); }
  // The owner of the file as it was opened; nothing done to the record
  // afterwards changes it.
  uid_t ownerUid() const { return owner_; }
  // The queue still holds this very file under the job's id.
  bool stillQueued() const;

 private:
  UniqueFd fd_;
  DWORD jobId_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uid_t owner_ = 0;
};

// MONITOR_INFO_1 / MONITOR_INFO_2.
struct MonitorInfo {
  std::string name;
  std::string environment;
  std::string dllName;  // file name in the system directory, or an absolute path
};

bool enumMonitors(DWORD level, std::vector<MonitorInfo>& monitors);
// AddMonitor at level 2.
bool addMonitor(DWORD level, const MonitorInfo& info);
// DeleteMonitor: refused while a printer uses one of its ports.
bool deleteMonitor(const std::string& environment, const std::string& monitorName);
// The monitor library registered under `monitorName`, loaded and initialised
// (once per process). Null with the last error set when it cannot be.
const MonitorLibrary* loadMonitor(const std::string& monitorName, std::string* error = nullptr);
// Which registered monitor lists `portName`; null when none does.
const MonitorLibrary* findMonitorForPort(const std::string& portName, std::string* monitorName = nullptr,
                                         std::string* error = nullptr);
// The file a "Driver" value names: an absolute path as it stands, else the
// file in the system directory ("x.dll" is "libx.so" there).
std::string monitorLibraryPath(const std::string& dllName);

// Ports of every registered monitor, through each monitor's EnumPorts.
bool enumPorts(DWORD level, std::vector<PortInfo>& ports);
// AddPort through the named monitor (which decides what it adds).
bool addPort(const std::string& monitorName);
// DeletePort and ConfigurePort through the monitor that lists the port.
bool deletePort(const std::string& portName);
bool configurePort(const std::string& portName);

// DRIVER_INFO_1 / DRIVER_INFO_2.
struct DriverInfo {
  DWORD version = 2;
  std::string name;
  std::string environment;
  std::string driverPath;
  std::string dataFile;
  std::string configFile;
};

bool addPrinterDriver(DWORD level, const DriverInfo& info);
bool enumPrinterDrivers(const std::string& environment, DWORD level, std::vector<DriverInfo>& drivers);
// Refused while a printer uses the driver (ERROR_PRINTER_DRIVER_IN_USE).
bool deletePrinterDriver(const std::string& environment, const std::string& driverName);
// <system>/spool/drivers/<environment folder>, created when missing.
bool getPrinterDriverDirectory(const std::string& environment, std::string& path);

// The folder of job files.
std::string spoolJobsDirectory();

}  // namespace vellora::platform
