/*
 * Registers the monitor, a port, a driver and a printer with the spooler, then writes the
 * printer's driver data, returning at the first step that fails. The monitor library built in
 * libraryDir is either copied into the system directory and registered by file name, or registered
 * by its absolute path. A monitor, driver or printer that already exists only adds a note. The
 * exception is a monitor of the same name registered with another library, which stops setup. The
 * port's key is written before AddPort runs.
 */
#include "spooler/spool_setup.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_descriptor.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::spooler {

namespace {

using namespace vellora::platform;

// Formats the spooler's last error after the named call, truncated to the 255 characters the
// buffer holds.
std::string failed(const char* call) {
  char text[256];
  std::snprintf(text, sizeof text, "The function [%s] failed. (error %u)", call, lastError());
  return text;
}

// Copies a file so that a host that has the old copy mapped keeps it intact:
// the copy is written beside the target and renamed over it only when every
// byte was read and written. A read that fails (an I/O error, a folder where
// the library should be) fails the copy; the installed library stays as it was.
bool copyFile(const std::string& from, const std::string& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  std::string temporary = to + ".new";
  unlink(temporary.c_str());  // a leftover of an earlier attempt; never written through
  // O_EXCL with O_NOFOLLOW writes only to a file this call created, never through a link left at
  // the temporary name.
  UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
  bool ok = out.valid();
  char buf[1 << 16];
  while (ok) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // n == 0 is end of file and leaves ok unchanged; for n < 0, ok was already cleared above.
    if (n <= 0) break;
    ok = writeAll(out.get(), buf, static_cast<size_t>(n));
  }
  // A failed close can report a write that never reached the file, so it fails the copy too.
  if (!out.close()) ok = false;
  // The mode is set again because the umask reduces the mode given to open. rename then replaces
  // the target in one step, so a reader sees either the old library or the new one.
  if (ok)
    ok = fchmodat(AT_FDCWD, temporary.c_str(), 0755, 0) == 0 && rename(temporary.c_str(), to.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

bool sameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

bool runSpoolSetup(const SpoolSetup& setup, std::string* error, std::string* notes) {
  auto note = [&](const std::string& text) {
    if (notes) *notes += text + "\n";
  };
  auto stop = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  const std::string environment = spoolerEnvironment();
  const std::string monitorName = settings::kMonitorName;
  if (setup.monitorBuild != "spoolq95" && setup.monitorBuild != "spoolqnt")
    return stop("unknown monitor build " + setup.monitorBuild + " (spoolqnt or spoolq95)");

  // The monitor library and its registration.
  std::string libraryFile = "lib" + setup.monitorBuild + ".so";
  std::string built = setup.libraryDir + "/" + libraryFile;
  // Without a copy, the registered name is the full path of the built file.
  std::string dllName = built;
  if (setup.copyLibrary) {
    if (!makeDirectories(systemDirectory(), 0755) || !copyFile(built, systemDirectory() + "/" + libraryFile))
      return stop("cannot copy " + built + " into " + systemDirectory());
    dllName = libraryFile;
  }
  std::vector<MonitorInfo> monitors;
  if (!enumMonitors(2, monitors)) return stop(failed("EnumMonitors()"));
  const MonitorInfo* registered = nullptr;
  // Only entries that name a library count; with several matches, the last one wins.
  for (const MonitorInfo& m : monitors)
    if (sameText(m.name, monitorName) && !m.dllName.empty()) registered = &m;
  if (registered) {
    // Both names go through monitorLibraryPath before comparing, so re-running setup with the same
    // library only adds a note.
    if (monitorLibraryPath(registered->dllName) != monitorLibraryPath(dllName))
      return stop("the monitor \"" + monitorName + "\" is registered with " + registered->dllName +
                  "; remove it before registering " + dllName);
    note("Print Monitor [" + monitorName + "] not installed as it was already installed.");
  } else {
    MonitorInfo info{monitorName, environment, dllName};
    if (!addMonitor(2, info)) return stop(failed("AddMonitor()"));
  }

  // The port: its key with the installer's defaults, then AddPort.
  settings::InstallTarget target;
  target.installDir = setup.installDir;
  target.portName = setup.portName;
  target.printerName = setup.printerName;
  // Any environment other than "Windows 4.0" counts as Windows 2000 or later. This choice sets the
  // kPrinterData4 bit written below.
  target.windows2000OrLater = environment != "Windows 4.0";
  settings::SettingsKey portKey = settings::SettingsKey::forPort(setup.portName);
  // The install folder goes in first, then the installer defaults, and only then AddPort, so the
  // key is complete when the port is added.
  if (!portKey.writeText(settings::port::kInstallDir, setup.installDir))
    return stop("cannot write the port key " + portKey.path());
  if (!settings::writeInstallerPortDefaults(portKey, setup.config, target))
    return stop("cannot write the port settings of " + setup.portName);
  if (!addPort(monitorName)) return stop(failed("AddPort()"));

  // The driver (the pass-through stage for now) and the printer.
  std::string driverDir;
  if (!getPrinterDriverDirectory(environment, driverDir)) return stop(failed("GetPrinterDriverDirectory()"));
  std::vector<DriverInfo> drivers;
  // The result is not checked; an empty listing leads to AddPrinterDriver.
  enumPrinterDrivers(environment, 2, drivers);
  bool haveDriver = false;
  for (const DriverInfo& d : drivers) haveDriver = haveDriver || sameText(d.name, setup.printerName);
  if (haveDriver) {
    note("Print Driver [" + setup.printerName + "] not installed as it was already installed.");
  } else {
    DriverInfo driver;
    driver.version = 2;
    driver.name = setup.printerName;
    driver.environment = environment;
    driver.driverPath = driverDir + "/velldrv";
    if (!addPrinterDriver(2, driver)) return stop(failed("AddPrinterDriver()"));
  }
  PrinterHandle printer;
  // An existing printer is left as it is, keeping its current port and driver.
  if (openPrinter(setup.printerName, printer)) {
    note("Printer [" + setup.printerName + "] not installed as it was already installed.");
  } else {
    PrinterInfo info;
    info.printerName = setup.printerName;
    info.portName = setup.portName;
    info.driverName = setup.printerName;
    info.printProcessor = "winprint";
    info.datatype = "RAW";
    info.attributes = kPrinterAttributeLocal;
    info.priority = 1;
    if (!addPrinter(2, info)) return stop(failed("AddPrinter()"));
  }

  // The printer's driver data.
  if (!openPrinter(setup.printerName, printer, kPrinterAccessAdminister))
    return stop(failed("setPrinterData - OpenPrinter()"));
  auto dword = [&](const char* name, uint32_t value) {
    return setPrinterData(printer, name, kRegDword, &value, sizeof value);
  };
  auto text = [&](const char* name, const std::string& value) {
    // The size counts the terminating NUL, as REG_SZ data require.
    return setPrinterData(printer, name, kRegSz, value.c_str(), static_cast<DWORD>(value.size() + 1));
  };
  char launch[1024];
  std::snprintf(launch, sizeof launch, settings::printer::kLaunchOptionsFormat,
                (settings::withTrailingSeparator(setup.installDir) + "vellview").c_str(),
                setup.printerName.c_str(), setup.portName.c_str());
  uint32_t resIndex = settings::printer::kResIndexDefault;
  bool writeRes = true;
  // A negative ResIndex skips writing it. Text that strtol cannot parse gives 0, which is written:
  // "-1" writes nothing, "abc" writes 0.
  if (auto it = setup.config.find(settings::printer::kResIndex); it != setup.config.end()) {
    long value = std::strtol(it->second.c_str(), nullptr, 10);
    writeRes = value >= 0;
    resIndex = static_cast<uint32_t>(value);
  }
  std::string language;
  // Only the first 9 characters are kept; without a Language entry, an empty string is written.
  if (auto it = setup.config.find("Language"); it != setup.config.end()) language = it->second.substr(0, 9);
  // The values are written in this order, and && stops at the first failed write, which is
  // reported as SetPrinterData().
  bool ok = dword(settings::printer::kPrinterData4,
                  target.windows2000OrLater ? settings::printer::kPrinterData4Windows2000Bit : 0) &&
            text(settings::printer::kLaunchOptionsCmd, launch) &&
            (!writeRes || dword(settings::printer::kResIndex, resIndex)) &&
            dword(settings::printer::kImageDPI, settings::printer::kImageDPIInstallValue) &&
            dword(settings::printer::kJpegImageQuality, settings::printer::kJpegImageQualityInstallValue) &&
            text(settings::printer::kLang, language);
  if (!ok) return stop(failed("SetPrinterData()"));
  return true;
}

}  // namespace vellora::spooler
