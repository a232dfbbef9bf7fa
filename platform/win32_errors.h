// The Win32 error codes this system speaks, in one list. Registry calls
// return them, spooler and port functions leave them as the thread's last
// error, and WinExec results reuse the low ones.
#pragma once

#include <cstdint>

namespace vellora::platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorBadFormat = 11;
inline constexpr uint32_t kErrorSharingViolation = 32;  // a job record another process holds locked
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidLevel = 124;
inline constexpr uint32_t kErrorModNotFound = 126;
inline constexpr uint32_t kErrorProcNotFound = 127;
inline constexpr uint32_t kErrorMoreData = 234;
inline constexpr uint32_t kErrorNoMoreItems = 259;
inline constexpr uint32_t kErrorBadDatabase = 1009;  // ERROR_BADDB
inline constexpr uint32_t kErrorKeyDeleted = 1018;
inline constexpr uint32_t kErrorPrinterDriverAlreadyInstalled = 1795;
inline constexpr uint32_t kErrorUnknownPort = 1796;
inline constexpr uint32_t kErrorUnknownPrinterDriver = 1797;
inline constexpr uint32_t kErrorInvalidPrinterName = 1801;
inline constexpr uint32_t kErrorPrinterAlreadyExists = 1802;
inline constexpr uint32_t kErrorInvalidPrinterCommand = 1803;
inline constexpr uint32_t kErrorInvalidEnvironment = 1805;
inline constexpr uint32_t kErrorUnknownPrintMonitor = 3000;
inline constexpr uint32_t kErrorPrinterDriverInUse = 3001;
inline constexpr uint32_t kErrorPrintMonitorAlreadyInstalled = 3006;
inline constexpr uint32_t kErrorPrintMonitorInUse = 3008;
inline constexpr uint32_t kErrorPrinterHasJobsQueued = 3009;
// Not a Win32 error but what DeletePort leaves when the monitor has no Ports
// key (an HRESULT the spooler passes through).
inline constexpr uint32_t kErrorDeletePortNoKey = 0x80040152u;

}  // namespace vellora::platform
