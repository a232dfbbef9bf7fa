// The port-monitor interface: the table of port functions a monitor library
// gives the spooler, the structures that cross it, and the host's side that
// loads a monitor library with dlopen and drives it.
//
// Layouts are this platform's own (sizeof, 64-bit pointers), not the 32-bit
// Windows figures. Text is UTF-16 (char16_t) for a monitor of the NT family
// (entry point InitializePrintMonitor) and 8-bit for a Windows 95 monitor
// (entry point InitializeMonitorEx).
//
// The "last error" of a port function is the thread's errno holding a Win32
// error code: like the Windows thread error slot it is per thread and shared
// by every module in the process, so a code set inside the monitor library
// is what the host reads after the call returns FALSE.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_errors.h"

namespace vellora::platform {

using BOOL = int;
using DWORD = uint32_t;
using HANDLE = void*;
using HWND = void*;
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline void setLastError(DWORD code) { errno = static_cast<int>(code); }
inline DWORD lastError() { return static_cast<DWORD>(errno); }

inline constexpr DWORD kPortTypeWrite = 1;

template <typename Char>
struct PortInfo1T {
  Char* pName;
};

template <typename Char>
struct PortInfo2T {
  Char* pPortName;
  Char* pMonitorName;
  Char* pDescription;
  DWORD fPortType;
  DWORD Reserved;
};

template <typename Char>
struct DocInfo1T {
  Char* pDocName;
  Char* pOutputFile;
  Char* pDatatype;
};

// Port functions of one text width.
template <typename Char>
struct PortFunctions {
  using EnumPorts = BOOL (*)(Char* pName, DWORD Level, uint8_t* pPorts, DWORD cbBuf, DWORD* pcbNeeded,
                             DWORD* pcReturned);
  using OpenPort = BOOL (*)(Char* pName, HANDLE* pHandle);
  using OpenPortEx = BOOL (*)(Char* pPortName, Char* pPrinterName, HANDLE* pHandle, void* pMonitor);
  using StartDocPort = BOOL (*)(HANDLE hPort, Char* pPrinterName, DWORD JobId, DWORD Level,
                                uint8_t* pDocInfo);
  using WritePort = BOOL (*)(HANDLE hPort, uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbWritten);
  using ReadPort = BOOL (*)(HANDLE hPort, uint8_t* pBuffer, DWORD cbBuf, DWORD* pcbRead);
  using EndDocPort = BOOL (*)(HANDLE hPort);
  using ClosePort = BOOL (*)(HANDLE hPort);
  using AddPort = BOOL (*)(Char* pName, HWND hWnd, Char* pMonitorName);
  using AddPortEx = BOOL (*)(Char* pName, DWORD Level, uint8_t* pBuffer, Char* pMonitorName);
  using ConfigurePort = BOOL (*)(Char* pName, HWND hWnd, Char* pPortName);
  using DeletePort = BOOL (*)(Char* pName, HWND hWnd, Char* pPortName);
  using GetPrinterDataFromPort = BOOL (*)(HANDLE hPort, DWORD ControlID, Char* pValueName, Char* lpInBuffer,
                                          DWORD cbInBuffer, Char* lpOutBuffer, DWORD cbOutBuffer,
                                          DWORD* lpcbReturned);
  using SetPortTimeOuts = BOOL (*)(HANDLE hPort, void* lpCTO, DWORD reserved);
};

// MONITOR of the NT family (UTF-16), fourteen slots.
struct MonitorTableW {
  using F = PortFunctions<char16_t>;
  F::EnumPorts pfnEnumPorts;
  F::OpenPort pfnOpenPort;
  F::OpenPortEx pfnOpenPortEx;
  F::StartDocPort pfnStartDocPort;
  F::WritePort pfnWritePort;
  F::ReadPort pfnReadPort;
  F::EndDocPort pfnEndDocPort;
  F::ClosePort pfnClosePort;
  F::AddPort pfnAddPort;
  F::AddPortEx pfnAddPortEx;
  F::ConfigurePort pfnConfigurePort;
  F::DeletePort pfnDeletePort;
  F::GetPrinterDataFromPort pfnGetPrinterDataFromPort;
  F::SetPortTimeOuts pfnSetPortTimeOuts;
};

// MONITOREX: the size of the table, then the table.
struct MonitorExW {
  DWORD dwMonitorSize;
  MonitorTableW Monitor;
};

// MONITOR of Windows 95 (8-bit text), thirteen slots: no AddPortEx.
struct MonitorTableA {
  using F = PortFunctions<char>;
  F::EnumPorts pfnEnumPorts;
  F::OpenPort pfnOpenPort;
  F::OpenPortEx pfnOpenPortEx;
  F::StartDocPort pfnStartDocPort;
  F::WritePort pfnWritePort;
  F::ReadPort pfnReadPort;
  F::EndDocPort pfnEndDocPort;
  F::ClosePort pfnClosePort;
  F::AddPort pfnAddPort;
  F::ConfigurePort pfnConfigurePort;
  F::DeletePort pfnDeletePort;
  F::GetPrinterDataFromPort pfnGetPrinterDataFromPort;
  F::SetPortTimeOuts pfnSetPortTimeOuts;
};

// The entry points, exported with C linkage by the monitor libraries.
using InitializePrintMonitorFn = MonitorExW* (*)(char16_t* pRegistryRoot);
using InitializeMonitorExFn = BOOL (*)(char* pRegistryRoot, MonitorTableA* pMonitor);
inline constexpr char kInitializePrintMonitorName[] = "InitializePrintMonitor";
inline constexpr char kInitializeMonitorExName[] = "InitializeMonitorEx";

// An optional export of our monitors beside the function table: WritePort
// for job data that is in a file, so the monitor can move it into its
// output without the bytes passing through the host. Takes `count` bytes
// from `fd` at `offset` (the descriptor's own position is not used). Returns
// TRUE with `written` < count only when the file ended early; FALSE as
// WritePort's FALSE (the port could not take them; `written` tells how much
// it did); kWritePortFromFileUnsupported when it took nothing and the host
// is to hand the data to WritePort (the job in a state WritePort has to deal
// with, a source that is not a regular file, an output it cannot copy into).
using WritePortFromFileFn = int (*)(HANDLE hPort, int fd, uint64_t offset, uint64_t count, uint64_t* written);
inline constexpr char kWritePortFromFileName[] = "VelloraWritePortFromFile";
inline constexpr int kWritePortFromFileUnsupported = -1;

// UTF-8 <-> UTF-16 at the edges. Malformed input becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);
std::string utf16ToUtf8(const char16_t* text);

// One port as EnumPorts reports it, in UTF-8.
struct PortInfo {
  std::string portName;
  std::string monitorName;  // level 2
  std::string description;  // level 2
  DWORD portType = 0;       // level 2
};

// A loaded monitor library, initialised with its registry root, driven
// through one narrow (UTF-8) face whatever its text width. Loaded once per
// process and kept (the spooler never unloads a monitor while it runs).
class MonitorLibrary {
 public:
  // Loads `libraryPath` and initialises it with `registryRoot` (a path under
  // HKEY_LOCAL_MACHINE). Null with a message in `error` on failure.
  static std::unique_ptr<MonitorLibrary> load(const std::string& libraryPath, const std::string& registryRoot,
                                              std::string* error);
  ~MonitorLibrary();
  MonitorLibrary(const MonitorLibrary&) = delete;
  MonitorLibrary& operator=(const MonitorLibrary&) = delete;

  bool wide() const { return wide_; }
  const std::string& path() const { return path_; }
  // The size field of the NT monitor's MONITOREX (0 for a 95 monitor).
  DWORD monitorSize() const { return monitorSize_; }
  const MonitorTableW* tableW() const { return wide_ ? &tableW_ : nullptr; }
  const MonitorTableA* tableA() const { return wide_ ? nullptr : &tableA_; }

  // EnumPorts for the local machine, growing the buffer as the monitor asks.
  BOOL enumPorts(DWORD level, std::vector<PortInfo>& ports) const;
  BOOL openPort(const std::string& portName, HANDLE* handle) const;
  BOOL startDocPort(HANDLE port, const std::string& printerName, DWORD jobId, const std::string* title) const;
  BOOL writePort(HANDLE port, const uint8_t* data, DWORD size, DWORD* written) const;
  // The monitor's WritePortFromFile (see WritePortFromFileFn);
  // kWritePortFromFileUnsupported when the library has none.
  int writePortFromFile(HANDLE port, int fd, uint64_t offset, uint64_t count, uint64_t* written) const;
  BOOL endDocPort(HANDLE port) const;
  BOOL closePort(HANDLE port) const;
  BOOL addPort(const std::string* serverName, const std::string& monitorName) const;
  BOOL deletePort(const std::string* serverName, const std::string& portName) const;
  BOOL configurePort(const std::string* serverName, const std::string& portName) const;

 private:
  MonitorLibrary() = default;
  void* handle_ = nullptr;
  bool wide_ = false;
  std::string path_;
  DWORD monitorSize_ = 0;
  MonitorTableW tableW_{};
  MonitorTableA tableA_{};
  WritePortFromFileFn writeFromFile_ = nullptr;
};

}  // namespace vellora::platform
