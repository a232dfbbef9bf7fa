// How setup makes the spooler know the Vellora pieces (monitor, port,
// driver, printer and its data) and takes them away again, through the
// spooler functions of platform/spooler.h. Every failing call is reported
// as "The function [%s] failed." with the call's name and the error's text;
// "already installed" is said and is not a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/install_config.h"
#include "installer/reporter.h"

namespace vellora::installer {

// What registration needs to know of the install in progress.
struct RegistrationTarget {
  std::string monitor;
  std::string monitorFile;  // the monitor library's name in the system directory
  std::string printer;
  std::string port;
  std::string installDir;
  std::string driver, uiFile, dataFile;
  SystemKind kind = SystemKind::Windows2000OrLater;
};

// The installation on "PDFPORT1:" (any case) owns the monitor itself.
bool isFirstPort(const std::string& portName);

// The first "PDFPORT%d:" (1..99) without a port key under the monitor's
// Ports key; `configured` when that key cannot be opened or all are taken.
std::string chooseFreePort(const std::string& monitor, const std::string& configured);

bool printerExists(const std::string& printer);
// A failed enumeration is reported ("EnumMonitors()") and counts as not.
bool monitorRegistered(const std::string& monitor, Reporter& reporter);

// The default device mode given with every printer the installer opens or
// creates; empty for a printer name of 32 characters or more.
std::vector<uint8_t> defaultDevMode(const std::string& printer);

// Deletes every local printer of that name and its driver. A driver that
// does not exist counts as removed. False (error code in `error`) when a
// printer cannot be opened or deleted or the driver cannot be removed.
bool removePrinterAndDriver(const std::string& printer, const std::string& environment, Reporter& reporter,
                            unsigned* error = nullptr);
// Deletes the monitor; a monitor that does not exist counts as removed.
bool removeMonitor(const std::string& monitor, Reporter& reporter);

bool registerMonitor(const RegistrationTarget& target, Reporter& reporter);
bool registerPort(const RegistrationTarget& target, Reporter& reporter);
bool registerDriverAndPrinter(const RegistrationTarget& target, Reporter& reporter);
// PrinterData4, LaunchOptionsCmd, resIndex, imageDPI, jpegImageQuality and
// LANG on the printer, opened to administer it.
bool writePrinterData(const RegistrationTarget& target, const InstallConfig& config, Reporter& reporter);

}  // namespace vellora::installer
