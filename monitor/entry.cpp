// The monitor's entry point, its table of port functions and the port
// functions themselves (everything but the job pipeline).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "monitor/monitor.h"
#include "monitor/strings.h"
#include "platform/registry.h"
#include "platform/spooler_monitor.h"
#include "settings/registry_layout.h"

namespace vellora::monitor {

using platform::BOOL;
using platform::DWORD;
using platform::FALSE;
using platform::HANDLE;
using platform::HWND;
using platform::setLastError;
using platform::TRUE;

namespace {

constexpr size_t kRootLimit = 256;       // characters, terminator included
constexpr size_t kPortNameChars = 1087;  // PortRecord.portName holds 1088
constexpr size_t kEnumNameChars = 128;   // EnumPorts reads each name into 128 characters
constexpr size_t kDescriptionBytes = 128;

TString& rootStorage() {
  static TString* root = new TString();
  return *root;
}

// The records OpenPort handed out; a handle is good only while listed.
struct LiveRecords {
  std::mutex mutex;
  std::unordered_set<PortRecord*> records;
};

LiveRecords& liveRecords() {
  static auto* live = new LiveRecords();
  return *live;
}

PortRecord* recordOf(HANDLE handle) {
  auto* record = static_cast<PortRecord*>(handle);
  LiveRecords& live = liveRecords();
  std::lock_guard<std::mutex> lock(live.mutex);
  if (!record || !live.records.count(record)) {
    setLastError(platform::kErrorInvalidHandle);
    return nullptr;
  }
  return record;
}

using PortInfo1 = platform::PortInfo1T<tchar>;
using PortInfo2 = platform::PortInfo2T<tchar>;

// ---- EnumPorts
BOOL enumPortsImpl(tchar* pName, DWORD Level, uint8_t* pPorts, DWORD cbBuf, DWORD* pcbNeeded,
                   DWORD* pcReturned) {
  if (pcbNeeded) *pcbNeeded = 0;
  if (pcReturned) *pcReturned = 0;
  if (pName) return FALSE;
  if (Level != 1 && Level != 2) {
    setLastError(platform::kErrorInvalidLevel);
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    setLastError(platform::kErrorInvalidParameter);
    return FALSE;
  }
  platform::RegKey ports;
  if (ports.open(platform::RegHive::LocalMachine, narrow(registryRoot()) + "\\Ports", platform::kKeyRead) !=
      platform::kRegOk)
    return TRUE;

  // Both passes work from one reading of the store, so a port added or
  // renamed between them can never make the second pass overrun the buffer.
  struct Entry {
    TString name;
    TString description;
  };
  std::vector<Entry> entries;
  std::string name;
  for (uint32_t i = 0; ports.enumSubKey(i, name) == platform::kRegOk; ++i) {
    Entry entry;
    entry.name = widen(name);
    if (entry.name.size() + 1 > kEnumNameChars) break;  // the name does not fit: the enumeration fails here
    if (Level == 2) {
      platform::RegKey port;
      std::string text;
      if (ports.openSubKey(name, platform::kKeyQueryValue, port) == platform::kRegOk &&
          port.queryText("Description", text) == platform::kRegOk) {
        entry.description = widen(text);
        if ((entry.description.size() + 1) * sizeof(tchar) > kDescriptionBytes) entry.description.clear();
      }
    }
    entries.push_back(std::move(entry));
  }
  const TString monitorName = widen(settings::kMonitorName);
  size_t total = 0;
  for (const Entry& e : entries) {
    if (Level == 1)
      total += sizeof(PortInfo1) + (e.name.size() + 1) * sizeof(tchar);
    else
      total += sizeof(PortInfo2) +
               (e.name.size() + 1 + monitorName.size() + 1 + e.description.size() + 1) * sizeof(tchar);
  }
  *pcbNeeded = static_cast<DWORD>(total);
  if (!pPorts || cbBuf < total) {
    setLastError(platform::kErrorInsufficientBuffer);
    return FALSE;
  }
  // Strings are packed from the end downwards, each right below the last;
  // the end is aligned for the character type.
  uintptr_t end = reinterpret_cast<uintptr_t>(pPorts) + cbBuf;
  end -= end % alignof(tchar);
  auto place = [&](const TString& text) {
    end -= (text.size() + 1) * sizeof(tchar);
    auto* at = reinterpret_cast<tchar*>(end);
    std::memcpy(at, text.c_str(), (text.size() + 1) * sizeof(tchar));
    return at;
  };
  uint8_t* fixed = pPorts;
  for (const Entry& e : entries) {
    if (Level == 1) {
      PortInfo1 info{};
      info.pName = place(e.name);
      std::memcpy(fixed, &info, sizeof info);
      fixed += sizeof info;
    } else {
      PortInfo2 info{};
      info.pPortName = place(e.name);
      info.pMonitorName = place(monitorName);
      info.pDescription = place(e.description);
      info.fPortType = platform::kPortTypeWrite;
      info.Reserved = 0;
      std::memcpy(fixed, &info, sizeof info);
      fixed += sizeof info;
    }
  }
  *pcReturned = static_cast<DWORD>(entries.size());
  return TRUE;
}

BOOL openPortImpl(tchar* pName, HANDLE* pHandle) {
  if (!pName || !pHandle) return FALSE;
  auto* record = new (std::nothrow) PortRecord();
  if (!record) {
    setLastError(platform::kErrorNotEnoughMemory);
    return FALSE;
  }
  record->portName = limited(TString(pName), kPortNameChars);
  {
    LiveRecords& live = liveRecords();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.records.insert(record);
  }
  *pHandle = record;
  return TRUE;
}

BOOL startDocPortImpl(HANDLE hPort, tchar* pPrinterName, DWORD JobId, DWORD Level, uint8_t* pDocInfo) {
  PortRecord* record = recordOf(hPort);
  if (!record) return FALSE;
  // DOC_INFO_1 and DOC_INFO_2 both start with pDocName.
  const tchar* title = nullptr;
  if (pDocInfo) {
    platform::DocInfo1T<tchar> info;
    std::memcpy(&info, pDocInfo, sizeof info);
    title = info.pDocName;
  }
  return startDocPort(record, pPrinterName, JobId, Level, title, pDocInfo != nullptr);
}

BOOL writePortImpl(HANDLE hPort, uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbWritten) {
  PortRecord* record = recordOf(hPort);
  if (!record) return FALSE;
  return writePort(record, pBuffer, cbBuf, pcbWritten);
}

int writePortFromFileImpl(HANDLE hPort, int fd, uint64_t offset, uint64_t count, uint64_t* written) {
  if (written) *written = 0;
  PortRecord* record = recordOf(hPort);
  if (!record) return FALSE;
  return writePortFromFile(record, fd, offset, count, written);
}

BOOL readPortImpl(HANDLE hPort, uint8_t*, DWORD, DWORD* pcbRead) {
  if (!recordOf(hPort)) return FALSE;
  // Nothing ever comes back from this port.
  if (pcbRead) *pcbRead = 0;
  sleep(1);
  return TRUE;
}

BOOL endDocPortImpl(HANDLE hPort) {
  PortRecord* record = recordOf(hPort);
  if (!record) return FALSE;
  return endDocPort(record);
}

BOOL closePortImpl(HANDLE hPort) {
  if (!hPort) return TRUE;
  PortRecord* record = recordOf(hPort);
  if (!record) return FALSE;
  {
    LiveRecords& live = liveRecords();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.records.erase(record);
  }
  // A job the spooler never ended still lets go of its windows; what it
  // wrote goes with the record (JobOutput), the folder stays as it was.
  if (record->windows) {
    if (record->progressDialog) record->windows->closeProgress();
    if (record->uiStarted) record->windows->end();
  }
  delete record;
  return TRUE;
}

BOOL addPortImpl(tchar* pName, HWND, tchar*) { return pName ? FALSE : TRUE; }

#ifdef VELLORA_MONITOR_WIDE
BOOL addPortExImpl(tchar* pName, DWORD Level, uint8_t*, tchar*) {
  if (Level != 1 && Level != 2) return FALSE;
  return pName ? FALSE : TRUE;
}
#endif

BOOL configurePortImpl(tchar*, HWND, tchar*) {
  resourceMessageBox(nullptr, kStrNothingToConfigure, kStrConfigurationCaption, kMbOk);
  return TRUE;
}

BOOL deletePortImpl(tchar* pName, HWND, tchar* pPortName) {
  if (pName) return FALSE;
  platform::RegKey ports;
  if (ports.open(platform::RegHive::LocalMachine, narrow(registryRoot()) + "\\Ports",
                 platform::kKeyAllAccess) != platform::kRegOk) {
    setLastError(platform::kErrorDeletePortNoKey);
    return FALSE;
  }
  if (pPortName && *pPortName) ports.deleteSubTree(narrow(TString(pPortName)));
  return TRUE;
}

BOOL setPortTimeOutsImpl(HANDLE hPort, void*, DWORD) { return recordOf(hPort) ? TRUE : FALSE; }

bool acceptRoot(const tchar* root) {
  if (!root) return false;
  TString text(root);
  if (text.size() + 1 > kRootLimit) return false;
  rootStorage() = text;
  return true;
}

}  // namespace

const TString& registryRoot() { return rootStorage(); }
void setRegistryRoot(const TString& root) { rootStorage() = root; }

std::string portKeyPathOf(const TString& portName) {
  return narrow(registryRoot()) + "\\Ports\\" + narrow(portName);
}

bool openPortKey(const TString& portName, uint32_t access, platform::RegKey& key) {
  return key.open(platform::RegHive::LocalMachine, portKeyPathOf(portName), access) == platform::kRegOk;
}

bool openJobPortKey(const PortRecord& record, uint32_t access, platform::RegKey& key) {
  // The one place that decides whose view of the port's settings a job
  // gets. A host running as itself reads as itself; a root host reads the
  // owner's values over the machine's, or the machine's only for a job of
  // root's. The key keeps the user it was opened for.
  if (geteuid() != 0 || (!record.ownerIsRoot && !record.actAs.valid))
    return openPortKey(record.portName, access, key);
  platform::ScopedSettingsUser owner(record.ownerIsRoot ? 0 : record.actAs.uid);
  return openPortKey(record.portName, access, key);
}

void messageBox(JobWindows* windows, const std::string& text, const std::string& caption, unsigned style) {
  if (windows) {
    windows->messageBox(text, caption, style);
    return;
  }
  makeJobWindows()->messageBox(text, caption, style);
}

void resourceMessageBox(JobWindows* windows, int textId, int captionId, unsigned style) {
  messageBox(windows, loadString(textId), loadString(captionId), style);
}

void systemErrorBox(JobWindows* windows, int errorCode, const std::string& caption) {
  messageBox(windows, std::strerror(errorCode), caption, kMbIconInformation);
}

}  // namespace vellora::monitor

// ---------------------------------------------------------------- exports

namespace mon = vellora::monitor;

// Beside the function table, in both builds: the host looks it up by name
// and falls back to WritePort without it.
extern "C" __attribute__((visibility("default"))) int VelloraWritePortFromFile(
    vellora::platform::HANDLE hPort, int fd, uint64_t offset, uint64_t count, uint64_t* written) {
  return mon::writePortFromFileImpl(hPort, fd, offset, count, written);
}

#ifdef VELLORA_MONITOR_WIDE

extern "C" __attribute__((visibility("default"))) vellora::platform::MonitorExW* InitializePrintMonitor(
    char16_t* pRegistryRoot) {
  static vellora::platform::MonitorExW table = {
      sizeof(vellora::platform::MonitorTableW),
      {mon::enumPortsImpl, mon::openPortImpl, nullptr, mon::startDocPortImpl, mon::writePortImpl,
       mon::readPortImpl, mon::endDocPortImpl, mon::closePortImpl, mon::addPortImpl, mon::addPortExImpl,
       mon::configurePortImpl, mon::deletePortImpl, nullptr, mon::setPortTimeOutsImpl}};
  if (!mon::acceptRoot(pRegistryRoot)) return nullptr;
  return &table;
}

#else

extern "C" __attribute__((visibility("default"))) vellora::platform::BOOL InitializeMonitorEx(
    char* pRegistryRoot, vellora::platform::MonitorTableA* pMonitor) {
  if (!pMonitor || !mon::acceptRoot(pRegistryRoot)) return vellora::platform::FALSE;
  *pMonitor = {mon::enumPortsImpl,      mon::openPortImpl,   nullptr,
               mon::startDocPortImpl,   mon::writePortImpl,  mon::readPortImpl,
               mon::endDocPortImpl,     mon::closePortImpl,  mon::addPortImpl,
               mon::configurePortImpl,  mon::deletePortImpl, nullptr,
               mon::setPortTimeOutsImpl};
  return vellora::platform::TRUE;
}

#endif
