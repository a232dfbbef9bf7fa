/*
 * Registers and removes the print monitor, its port, the printer driver and the printer through
 * the platform's spooler and registry wrappers, and writes the printer's settings. Registration
 * runs in separate steps: monitor, port, driver and printer, then printer data. Each step reports
 * its own failure through the reporter and takes an item that is already present as done. Printer,
 * driver and monitor names are compared without case. Removal deletes every printer of the name
 * and then the driver, and an unknown driver or monitor counts as already gone.
 */
#include "installer/registration.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "installer/strings.h"
#include "platform/dynamic_library.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "settings/installer_defaults.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::installer {

using namespace vellora::platform;

namespace {

bool sameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string driverFile(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Copies the value's bytes at the offset in host byte order; the caller keeps offset plus size
// inside the vector.
template <typename T>
void put(std::vector<uint8_t>& out, std::size_t offset, T value) {
  std::memcpy(out.data() + offset, &value, sizeof value);
}

}  // namespace

bool isFirstPort(const std::string& portName) { return sameText(portName, settings::kDefaultPortName); }

// Returns the first numbered port name, from 1 to 99, that has no key under the monitor's Ports
// key; a key that fails to open for any other reason counts as taken.
std::string chooseFreePort(const std::string& monitor, const std::string& configured) {
  RegKey ports;
  if (ports.open(RegHive::LocalMachine, std::string(kMonitorsKeyPath) + "\\" + monitor + "\\Ports", kKeyRead) !=
      kRegOk)
    return configured;
  for (int n = 1; n <= 99; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, settings::kPortNameFormat, n);
    RegKey sub;
    if (ports.openSubKey(name, kKeyQueryValue, sub) == kRegNotFound) return name;
  }
  return configured;
}

bool printerExists(const std::string& printer) {
  std::vector<PrinterInfo> printers;
  // A failed enumeration reads as no such printer.
  if (!enumPrinters(2, printers)) return false;
  for (const PrinterInfo& p : printers)
    if (sameText(p.printerName, printer)) return true;
  return false;
}

bool monitorRegistered(const std::string& monitor, Reporter& reporter) {
  std::vector<MonitorInfo> monitors;
  if (!enumMonitors(2, monitors)) {
    reporter.reportFunctionFailed("EnumMonitors()", win32ErrorText(lastError()));
    return false;
  }
  // A monitor key that names no library (the rights check makes one) is not
  // a registered monitor.
  for (const MonitorInfo& m : monitors)
    if (sameText(m.name, monitor) && !m.dllName.empty()) return true;
  return false;
}

// The public fields of the ANSI DEVMODE at their offsets; the 180 bytes of
// driver data it announces are not supplied (the driver defines them).
std::vector<uint8_t> defaultDevMode(const std::string& printer) {
  // The name field is 32 bytes and needs a terminator, so a name of 32 characters or more gives an
  // empty mode; a shorter one is zero-padded.
  if (printer.size() >= 32) return {};
  // 148 bytes, the size written to dmSize; every field not set below stays zero.
  std::vector<uint8_t> mode(148, 0);
  std::memcpy(mode.data(), printer.data(), printer.size());
  put<uint16_t>(mode, 32, 0x401);    // dmSpecVersion
  put<uint16_t>(mode, 34, 0x400);    // dmDriverVersion
  put<uint16_t>(mode, 36, 148);      // dmSize
  put<uint16_t>(mode, 38, 180);      // dmDriverExtra
  put<uint32_t>(mode, 40, 0x14F13);  // dmFields
  put<int16_t>(mode, 44, 1);         // dmOrientation: portrait
  put<int16_t>(mode, 46, 1);         // dmPaperSize
  put<int16_t>(mode, 48, 0);         // dmPaperLength
  put<int16_t>(mode, 50, 0);         // dmPaperWidth
  put<int16_t>(mode, 52, 100);       // dmScale
  put<int16_t>(mode, 54, 1);         // dmCopies
  put<int16_t>(mode, 56, 15);        // dmDefaultSource
  put<int16_t>(mode, 58, 300);       // dmPrintQuality
  put<int16_t>(mode, 60, 2);         // dmColor: colour
  put<int16_t>(mode, 62, 1);         // dmDuplex
  put<int16_t>(mode, 64, 0);         // dmYResolution
  put<int16_t>(mode, 66, 3);         // dmTTOption
  put<int16_t>(mode, 68, 0);         // dmCollate
  // Only two bytes are copied; the zeros after them end the form name.
  std::memcpy(mode.data() + 70, "A4", 2);  // dmFormName
  return mode;
}

bool removePrinterAndDriver(const std::string& printer, const std::string& environment, Reporter& reporter,
                            unsigned* error) {
  (void)reporter;
  bool ok = true;
  unsigned code = 0;
  std::vector<PrinterInfo> printers;
  if (enumPrinters(2, printers)) {
    for (const PrinterInfo& p : printers) {
      if (!sameText(p.printerName, printer)) continue;
      PrinterHandle handle;
      // A failure is recorded and the loop goes on, so the error returned is the last one seen.
      if (!openPrinter(p.printerName, handle, kPrinterAllAccess) || !deletePrinter(handle)) {
        ok = false;
        code = lastError();
      }
    }
  }
  // The driver is deleted even when a printer could not be; an unknown driver means there is
  // nothing to delete.
  if (!deletePrinterDriver(environment, printer) && lastError() != kErrorUnknownPrinterDriver) {
    ok = false;
    code = lastError();
  }
  // The Windows spooler is restarted here when the driver is still in use;
  // this spooler keeps no driver loaded, so a retry would change nothing.
  if (error) *error = code;
  return ok;
}

bool removeMonitor(const std::string& monitor, Reporter& reporter) {
  // An unknown monitor counts as already removed.
  if (deleteMonitor("", monitor) || lastError() == kErrorUnknownPrintMonitor) return true;
  reporter.log(kLevelNote, "DeleteMonitor failed " + std::to_string(lastError()));
  return false;
}

bool registerMonitor(const RegistrationTarget& target, Reporter& reporter) {
  // An existing monitor that names a library counts as success after the user is told.
  if (monitorRegistered(target.monitor, reporter)) {
    reporter.showMessage(loadString(kStrMonitorAlreadyInstalled, target.monitor));
    return true;
  }
  MonitorInfo info{target.monitor, environmentName(target.kind), target.monitorFile};
  if (addMonitor(2, info)) return true;
  reporter.reportFunctionFailed("AddMonitor()", win32ErrorText(lastError()));
  return false;
}

bool registerPort(const RegistrationTarget& target, Reporter& reporter) {
  if (addPort(target.monitor)) return true;
  const unsigned error = lastError();
  // A failure that leaves the last error at 0 counts as success.
  if (error == 0) return true;
  reporter.log(kLevelNote, "AddPort failed " + std::to_string(error));
  // The fall-back of the Windows spooler client: AddPortExA from
  // "winspool.drv". Where no such library exists the step fails.
  auto library = DynamicLibrary::load("winspool.drv");
  using AddPortExFunction = int (*)(char*, uint32_t, unsigned char*, char*);
  // A missing library and a missing export give the same report, carrying the error of the first
  // AddPort.
  auto addPortEx = library ? library->findFunction<AddPortExFunction>("AddPortExA") : nullptr;
  if (!addPortEx) {
    reporter.log(kLevelNote, "AddPortEx getproc failed ");
    reporter.reportFunctionFailed("AddPortEx()", win32ErrorText(error));
    return false;
  }
  std::string portName = target.port;
  std::string monitorName = target.monitor;
  // A one-pointer array serves as a PORT_INFO_1 whose only field is the port name; both strings
  // are copies because the function takes non-const pointers.
  char* portInfo1[1] = {portName.data()};  // PORT_INFO_1
  // As with the other spooler calls here, false with a last error of 0 counts as success.
  if (!addPortEx(nullptr, 1, reinterpret_cast<unsigned char*>(portInfo1), monitorName.data()) && lastError() != 0) {
    reporter.log(kLevelNote, "AddPortEx failed " + std::to_string(lastError()));
    reporter.reportFunctionFailed("AddPortEx()", win32ErrorText(lastError()));
    return false;
  }
  reporter.log(kLevelNote, "AddPortEx worked!");
  return true;
}

bool registerDriverAndPrinter(const RegistrationTarget& target, Reporter& reporter) {
  const std::string environment = environmentName(target.kind);
  std::string folder;
  if (!getPrinterDriverDirectory(environment, folder)) {
    reporter.reportFunctionFailed("GetPrinterDriverDirectory()", win32ErrorText(lastError()));
    return false;
  }
  std::vector<DriverInfo> drivers;
  // The return value is not checked; only the names in the list decide whether the driver is
  // added.
  enumPrinterDrivers(environment, 2, drivers);
  bool haveDriver = false;
  // The driver is added under the printer's name, so the printer's name is what is searched for.
  for (const DriverInfo& d : drivers) haveDriver = haveDriver || sameText(d.name, target.printer);
  if (haveDriver) {
    reporter.showMessage(loadString(kStrDriverAlreadyInstalled, target.printer));
  } else {
    DriverInfo driver;
    driver.version = 2;
    driver.name = target.printer;
    driver.environment = environment;
    driver.driverPath = driverFile(folder, target.driver);
    driver.dataFile = driverFile(folder, target.dataFile);
    driver.configFile = driverFile(folder, target.uiFile);
    if (!addPrinterDriver(2, driver) && lastError() != 0) {
      reporter.reportFunctionFailed("AddPrinterDriver()", win32ErrorText(lastError()));
      return false;
    }
  }
  // An existing printer keeps its port and settings; the user is only told.
  if (printerExists(target.printer)) {
    reporter.showMessage(loadString(kStrPrinterAlreadyInstalled, target.printer));
    return true;
  }
  PrinterInfo info;
  info.printerName = target.printer;
  info.portName = target.port;
  // The driver name is the printer's name, the name the driver was added under above.
  info.driverName = target.printer;
  info.devMode = defaultDevMode(target.printer);
  info.printProcessor = "winprint";
  info.datatype = "RAW";
  info.attributes = kPrinterAttributeLocal;
  info.priority = 1;
  PrinterHandle handle;
  if (!addPrinter(2, info, &handle) && lastError() != 0) {
    reporter.reportFunctionFailed("AddPrinter()", win32ErrorText(lastError()));
    return false;
  }
  closePrinter(handle);
  return true;
}

bool writePrinterData(const RegistrationTarget& target, const InstallConfig& config, Reporter& reporter) {
  PrinterHandle handle;
  // Administer access is required before anything is written; the handle is not passed on and is
  // closed once the write ends.
  if (!openPrinter(target.printer, handle, kPrinterAccessAdminister)) {
    // The error is saved before logging, which could change it.
    const unsigned error = lastError();
    reporter.log(kLevelNote, "OpenPrinter [" + target.printer + "] failed");
    reporter.reportFunctionFailed("setPrinterData - OpenPrinter()", win32ErrorText(error));
    return false;
  }
  settings::InstallTarget values;
  values.installDir = target.installDir;
  values.portName = target.port;
  values.printerName = target.printer;
  values.windows2000OrLater = target.kind == SystemKind::Windows2000OrLater;
  // The same values the settings layer defines, on the printer's key, which
  // is where SetPrinterData writes.
  settings::InstallConfig entries = config.entries;
  entries.erase("Language");
  entries.emplace("Language", config.language);
  const bool ok =
      settings::writeInstallerPrinterDefaults(settings::SettingsKey::forPrinter(target.printer), entries, values);
  closePrinter(handle);
  if (!ok) reporter.reportFunctionFailed("SetPrinterData()", win32ErrorText(lastError()));
  return ok;
}

}  // namespace vellora::installer
