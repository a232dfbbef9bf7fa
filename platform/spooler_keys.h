// The registry keys the spooler itself keeps (under HKEY_LOCAL_MACHINE), as
// Windows lays them out: monitors, environments, printers and each printer's
// data, where SetPrinterData writes and the printer's users read.
#pragma once

#include <string>

namespace vellora::platform {

inline constexpr char kPrintKeyPath[] = "SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr char kMonitorsKeyPath[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr char kEnvironmentsKeyPath[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments";
inline constexpr char kPrintersKeyPath[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr char kPrinterDataSubKey[] = "PrinterDriverData";

// <printers>\<printer name>\PrinterDriverData
inline std::string printerDataKeyPath(const std::string& printerName) {
  return std::string(kPrintersKeyPath) + "\\" + printerName + "\\" + kPrinterDataSubKey;
}

}  // namespace vellora::platform
