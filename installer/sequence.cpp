/*
 * Runs setup: it parses the command line, then carries out an install or uninstall through a
 * short-lived Sequence that holds the names resolved for this run (monitor, printer, port,
 * folders) and whether the port is the first one, which alone owns the monitor. Install checks
 * rights, finds the folders, removes a previous installation, copies files through one FileCopier,
 * registers monitor, port, driver and printer through registration.h and writes settings; most
 * failures after the rights check go through failurePath, which removes the registry keys this
 * install made. Uninstall refuses while programs of the install folder run, then removes printer,
 * CUPS queue, dispatcher entries, monitor and the files recorded at install time.
 */
#include "installer/sequence.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "installer/cups_queue.h"
#include "installer/desktop_entries.h"
#include "installer/dispatcher_control.h"
#include "installer/registration.h"
#include "installer/strings.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "settings/installer_defaults.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::installer {

using namespace vellora::platform;

namespace {

// Only one pair of surrounding double quotes goes: "\"/opt/x\"" becomes "/opt/x"; a lone quote
// character is kept as it is.
std::string unquoted(std::string value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::string monitorKeyPath(const std::string& monitor) { return std::string(kMonitorsKeyPath) + "\\" + monitor; }

// installDir of a port, read without making the key (a SettingsKey would).
std::string installedFolder(const std::string& port) {
  // Opening without creating means asking about an unknown port leaves no empty key behind; a
  // missing key or value gives an empty folder.
  RegKey key;
  std::string folder;
  if (key.open(RegHive::LocalMachine, settings::portKeyPath(port), kKeyQueryValue) == kRegOk)
    key.queryText(settings::port::kInstallDir, folder);
  return folder;
}

std::string readWhole(const std::string& path) {
  // A missing licence file reads as empty text rather than as an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

std::string joined(const std::string& folder, const std::string& name) {
  return settings::withTrailingSeparator(folder) + name;
}

std::string format3(const char* pattern, const std::string& a, const std::string& b, const std::string& c) {
  // The first call only measures; the second writes size + 1 bytes, the terminating null landing
  // in the slot std::string keeps after its last character. A negative size (a format error) gives
  // an empty string.
  int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str());
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str(), c.c_str());
  return out;
}

// The Linux names of the archive client's files: "x.dll" is "libx.so",
// programs have no ".exe". gzip and pdftotext come from the system's own
// packages here, so they are not copied.
std::vector<std::string> archiveFiles(bool vaultmail) {
  std::vector<std::string> files = {"libombroSnd.so", "Vaultadmin", "license.txt", "readme.txt"};
  // The four base files are always copied; Vaultmail adds six more.
  if (vaultmail)
    for (const char* name : {"Vaulter", "Vaultmail", "VaultmailConfigure.bat", "libmimepp_core.so",
                             "libmimepp_net.so", "libmimepp_util.so"})
      files.push_back(name);
  return files;
}

// One install or uninstall in progress.
class Sequence {
 public:
  explicit Sequence(SetupRun& run)
      : run_(run), config_(run.config), r_(*run.reporter), copier_(r_, run.ui ? run.ui->progress() : nullptr) {
    // Names given on the command line override the configured monitor and printer; the port comes
    // from the configuration here and is replaced later by install or uninstall.
    monitor_ = run.commandLine.monitor.empty() ? config_.monitor : run.commandLine.monitor;
    printer_ = run.commandLine.printer.empty() ? config_.printer : run.commandLine.printer;
    port_ = config_.portName;
    environment_ = environmentName(run.kind);
    monitorFile_ = run.kind == SystemKind::Windows9x ? config_.dllName95 : config_.dllNameNT;
  }

  Outcome install();
  Outcome uninstall();

 private:
  Outcome failurePath();
  bool rightsCheck();
  bool chooseInstallFolder();  // false: ended by the user
  bool removePrevious();
  bool installArchiveComponent();
  bool copyFiles();
  bool registerAll();
  bool writeRunValue();
  bool writeUninstallKey();
  void addMenuEntries();
  // The dispatcher and everything registered for it and for the menu.
  void stopDispatcherAndEntries(const std::string& installDir);
  bool programsRunning(const std::string& installDir);
  // The target copies the current names, so it must be built only after port_ and installDir_ are
  // final.
  RegistrationTarget target() const {
    return {monitor_, monitorFile_, printer_, port_, installDir_, config_.driver, config_.uiFile, config_.dataFile,
            run_.kind};
  }

  SetupRun& run_;
  const InstallConfig& config_;
  Reporter& r_;
  FileCopier copier_;
  std::string monitor_, printer_, port_, environment_, monitorFile_;
  std::string installDir_, driverDir_, systemDir_;
  // Set at the start of install and uninstall from isFirstPort; it decides every monitor step.
  bool firstPort_ = false;
};

// Write access is tested by writing and deleting a throwaway value under the monitor key.
bool Sequence::rightsCheck() {
  RegKey key;
  bool created = false;
  // The key is made when missing; its access list stays as it is.
  if (key.create(RegHive::LocalMachine, monitorKeyPath(monitor_), kKeyAllAccess, &created) != kRegOk) return false;
  // The result is taken before the value is deleted; the deletion's own result does not matter.
  const bool ok = key.setText("blahtest", "test") == kRegOk;
  key.deleteValue("blahtest");
  key.close();
  // A key made only for the check goes again, so ending at the licence or
  // in the folder dialog leaves the store as it was.
  if (created) deleteKeyTree(RegHive::LocalMachine, monitorKeyPath(monitor_));
  return ok;
}

Outcome Sequence::failurePath() {
  // The Windows spooler is stopped around this; this one keeps no state
  // outside the store. The printer goes first, so the monitor is no longer
  // in use by it. Only the installation on the first port owns the
  // monitor's key, and even it removes the monitor only while no other
  // printer prints through one of its ports: a failed install never takes
  // the ports and settings of printers installed before it.
  deleteKeyTree(RegHive::LocalMachine, std::string(kPrintersKeyPath) + "\\" + printer_);
  // A later port deletes only its own port key. The first port tries deleteMonitor first; if that
  // succeeds, or fails because the monitor is unknown, the port key is not deleted separately, but
  // if it fails for another reason, such as the monitor being in use, the port key alone is
  // deleted.
  if (!firstPort_ || (!deleteMonitor("", monitor_) && lastError() != kErrorUnknownPrintMonitor))
    deleteKeyTree(RegHive::LocalMachine, monitorKeyPath(monitor_) + "\\Ports\\" + port_);
  r_.showMessage(loadString(kStrInstallFailed));
  return Outcome::Failed;
}

bool Sequence::chooseInstallFolder() {
  const std::string licence = readWhole(joined(run_.sourceDir, kLicenceFileName));
  installDir_ = config_.installDir;
  for (;;) {
    // The licence is shown again on every pass of the loop; declining it returns false, which
    // install turns into Cancelled.
    if (!r_.quiet() && !run_.ui->showLicence(licence)) return false;
    // Quiet mode takes a configured folder as it is, and otherwise the default folder at the next
    // step.
    if (r_.quiet() && !installDir_.empty()) return true;
    if (installDir_.empty()) installDir_ = defaultInstallFolder();
    if (r_.quiet()) return true;
    if (run_.ui->chooseFolder(installDir_)) {
      // A trailing slash goes except on "/" itself: "/opt/v/" becomes "/opt/v".
      if (installDir_.size() > 1 && installDir_.back() == '/') installDir_.pop_back();
      return true;
    }
    // After Cancel the next pass fills in the default folder, not the configured one.
    installDir_.clear();
  }
}

void Sequence::stopDispatcherAndEntries(const std::string& installDir) {
  if (!installDir.empty()) stopDispatchers(installDir, r_);
  // Dispatchers running from the newly chosen folder are stopped too, when it differs from the one
  // recorded for the port.
  if (!installDir_.empty() && installDir_ != installDir) stopDispatchers(installDir_, r_);
  RegKey run;
  if (run.open(RegHive::LocalMachine, settings::kRunKeyPath, kKeyAllAccess) == kRegOk)
    run.deleteValue(settings::kRunValueName);
  removeAutostartEntry();
  deleteKeyTree(RegHive::LocalMachine, settings::uninstallKeyPath(printer_));
  deleteKeyTree(RegHive::LocalMachine, settings::uninstallKeyPath("Vellora"));
  const std::string folder = programFolderName(printer_);
  // Every shortcut name is removed whether or not this installation made it.
  for (const char* name : {"Vaultadmin", "Vaultmail", "VaultmailConfigure", "VelloraHelp", "VelloraOptions"})
    removeShortcut(name, folder);
}

bool Sequence::removePrevious() {
  // Every failure in removePrinterAndDriver is reported under the name "DeletePrinter()", with the
  // last error's text.
  if (!removePrinterAndDriver(printer_, environment_, r_)) {
    r_.reportFunctionFailed("DeletePrinter()", win32ErrorText(lastError()));
    return false;
  }
  if (cupsSchedulerRunning()) removeCupsQueue(printer_, r_);
  // Here a monitor that cannot be removed does not stop the reinstall, unlike in uninstall.
  if (firstPort_) removeMonitor(monitor_, r_);
  // The folder is read from the port key before step 7 of install overwrites it with the new one.
  stopDispatcherAndEntries(installedFolder(port_));
  return true;
}

bool Sequence::installArchiveComponent() {
  const settings::SettingsKey key = settings::SettingsKey::forArchiveClient();
  struct Write {
    bool ok;
    const char* what;
  };
  // All five writes run while the array is built, before any result is checked; only the first
  // failed one is then reported.
  const Write writes[] = {
      {key.writeNumber(settings::archive::kFirstTime, 1), "WriteProfileInt(FirstTime)"},
      {key.writeText(settings::archive::kAdminAppExe, joined(installDir_, "Vaultadmin")),
       "WriteProfileString(adminAppExe)"},
      {key.writeText(settings::archive::kServerAddress, config_.serverAddress), "WriteProfileString(ServerAddress)"},
      {key.writeNumber(settings::archive::kPortNum, static_cast<uint32_t>(config_.portNum)),
       "WriteProfileString(PortNumber)"},
      {key.writeNumber(settings::archive::kSSLportNum, static_cast<uint32_t>(config_.sslPortNum)),
       "WriteProfileString(SSLPortNumber)"},
  };
  for (const Write& w : writes) {
    if (!w.ok) {
      r_.reportFunctionFailed(w.what);
      return false;
    }
  }
  // Results are ignored: a missing FolderId or Folder value is already the wanted state.
  key.deleteValue(settings::archive::kFolderId);
  key.deleteValue(settings::archive::kFolder);
  copier_.setSource(run_.sourceDir);
  copier_.setDestination(installDir_);
  for (const std::string& name : archiveFiles(config_.installVaultmail)) {
    std::string error;
    if (!copier_.copy(name, &error)) {
      r_.showMessage(loadString(kStrErrorCopyingFile, error));
      return false;
    }
  }
  // A shortcut that cannot be made only shows a message; the install goes on.
  if (config_.installStartMenu) {
    const std::string folder = programFolderName(printer_);
    std::vector<std::string> entries = {"Vaultadmin"};
    if (config_.installVaultmail) entries.insert(entries.end(), {"Vaultmail", "VaultmailConfigure.bat"});
    for (const std::string& entry : entries)
      if (!addShortcut(folder, installDir_, entry)) r_.showMessage(loadString(kStrMenuEntryFailed));
  }
  return true;
}

bool Sequence::copyFiles() {
  std::string error;
  copier_.setSource(run_.sourceDir);
  copier_.setDestination(driverDir_);
  // Empty names are skipped, so a configuration without a UI or data file copies only what it
  // names.
  for (const std::string* name : {&config_.driver, &config_.uiFile, &config_.dataFile}) {
    if (name->empty()) continue;
    if (!copier_.copy(*name, &error)) {
      r_.showMessage(loadString(kStrErrorCopyingDriver, error));
      return false;
    }
  }
  // Only the first port copies the monitor library into the system folder.
  if (firstPort_) {
    copier_.setDestination(systemDir_);
    if (!copier_.copy(monitorFile_, &error)) {
      r_.showMessage(loadString(kStrErrorCopyingMonitor, error));
      return false;
    }
  }
  copier_.setDestination(installDir_);
  std::stringstream list(config_.fileList);
  std::string name;
  while (std::getline(list, name, ',')) {
    // Both ends are trimmed: " a.txt , b " yields "a.txt" and "b"; an entry of blanks only becomes
    // empty, because npos + 1 wraps to 0.
    name = name.substr(0, name.find_last_not_of(" \t") + 1);
    name.erase(0, name.find_first_not_of(" \t"));
    // A listed file the package does not carry is skipped.
    if (name.empty() || !copier_.sourceExists(name)) continue;
    if (!copier_.copy(name, &error)) {
      r_.showMessage(loadString(kStrErrorCopyingMonitor, error));
      return false;
    }
  }
  // This list is what uninstall reads back (readCopiedList) to know which files to delete.
  if (!copier_.writeCopiedList(installDir_)) {
    r_.reportFailure("Cannot write [" + joined(installDir_, kCopiedFilesList) + "]", std::strerror(errno));
    return false;
  }
  return true;
}

bool Sequence::writeRunValue() {
  const std::string command =
      format3(settings::kRunValueFormat, joined(installDir_, "mailhop"), printer_, port_);
  RegKey run;
  // The steps run in order and stop at the first failure; all of them are reported under one name,
  // "setupRegistry()".
  if (run.create(RegHive::LocalMachine, settings::kRunKeyPath, kKeyAllAccess) != kRegOk ||
      run.setText(settings::kRunValueName, command) != kRegOk || !writeAutostartEntry(installDir_, printer_, port_) ||
      !startDispatcherForSessionUser(installDir_, printer_, port_, r_)) {
    r_.reportFunctionFailed("setupRegistry()");
    return false;
  }
  return true;
}

bool Sequence::writeUninstallKey() {
  RegKey key;
  const bool opened =
      key.create(RegHive::LocalMachine, settings::uninstallKeyPath(printer_), kKeyAllAccess) == kRegOk;
  if (!opened || key.setText(settings::kUninstallDisplayName, printer_) != kRegOk) {
    r_.reportFailure("WriteProfileString DisplayName failed.");
    return false;
  }
  // The uninstall command carries printer and port, so a later uninstall works on the same port as
  // this install.
  const std::string command =
      format3(settings::kUninstallStringFormat, joined(installDir_, "setup"), printer_, port_);
  if (key.setText(settings::kUninstallString, command) != kRegOk) {
    r_.reportFailure("WriteProfileString UninstallString failed.");
    return false;
  }
  return true;
}

bool Sequence::registerAll() {
  const RegistrationTarget t = target();
  // The monitor comes first (first port only), then port, driver and printer, then printer data;
  // each step depends on the one before it.
  if (firstPort_ && !registerMonitor(t, r_)) return false;
  if (!registerPort(t, r_) || !registerDriverAndPrinter(t, r_) || !writePrinterData(t, config_, r_)) return false;
  if (cupsSchedulerRunning()) {
    // Without a PPD among the driver files the printer gets no CUPS queue; this is only logged,
    // not a failure.
    if (config_.dataFile.empty()) {
      r_.log(kLevelNote, "No PPD among the driver files: the printer gets no CUPS queue");
    } else if (!createCupsQueue(printer_, port_, joined(driverDir_, config_.dataFile), r_)) {
      return false;
    }
  } else {
    r_.log(kLevelNote, "No CUPS scheduler runs: the printer gets no CUPS queue");
  }
  // The Run value and autostart entry are written only on the NT family.
  if (isNtFamily(run_.kind) && !writeRunValue()) return false;
  return writeUninstallKey();
}

void Sequence::addMenuEntries() {
  const std::string folder = programFolderName(printer_);
  // If the help shortcut fails, the options shortcut is not tried; a single message covers both.
  if (!addShortcut(folder, installDir_, "VelloraHelp.htm", "Vellora Help") ||
      !addOptionsShortcut(folder, installDir_, printer_, port_))
    r_.showMessage(loadString(kStrMenuEntryFailed));
}

Outcome Sequence::install() {
  // With addPort the first free port is taken, and the configured port when none can be found.
  if (run_.commandLine.addPort || config_.addPort) port_ = chooseFreePort(monitor_, port_);
  // Decided after the port is chosen, since only "PDFPORT1:" owns the monitor.
  firstPort_ = isFirstPort(port_);
  // 1.
  if (!rightsCheck()) {
    r_.showMessage(loadString(kStrNeedAdministrator));
    return failurePath();
  }
  // 2.
  if (!printerExists(printer_) && printerExists("Vellora")) printer_ = "Vellora";
  // 3.
  systemDir_ = systemDirectory();
  if (!makeDirectories(systemDir_, 0755)) {
    r_.reportFunctionFailed("GetSystemDirectory()", std::strerror(errno));
    return failurePath();
  }
  if (!getPrinterDriverDirectory(environment_, driverDir_)) {
    r_.reportFunctionFailed("GetPrinterDriverDirectory()", win32ErrorText(lastError()));
    return failurePath();
  }
  // 4.
  if (!chooseInstallFolder()) return Outcome::Cancelled;
  // 5.
  const bool previous = printerExists(printer_) || (firstPort_ && monitorRegistered(monitor_, r_));
  if (previous) {
    // Quiet mode counts as Yes; No ends the run before anything has been removed.
    if (!r_.quiet() && r_.ask(loadString(kStrPreviousInstall, printer_), kMbYesNo | kMbIconQuestion, kIdYes) == kIdNo) {
      r_.showMessage(loadString(kStrUninstallFirst));
      return Outcome::Cancelled;
    }
    copier_.begin(loadString(kStrCopyingFiles), 7);
    if (!removePrevious()) return failurePath();
  } else {
    copier_.begin(loadString(kStrCopyingFiles), 7);
  }
  // 6.
  if (!makeDirectory(installDir_, false, r_)) return Outcome::Failed;
  // 7.
  if (!settings::SettingsKey::forPort(port_).writeText(settings::port::kInstallDir, installDir_)) {
    r_.reportFunctionFailed("WriteProfileString(MAINDIR)");
    return failurePath();
  }
  // 8.
  if (config_.installCorvault && !installArchiveComponent()) return failurePath();
  // 9. and 10.
  if (!copyFiles() || !registerAll()) return failurePath();
  // 11.
  if (config_.installStartMenu) addMenuEntries();
  settings::InstallTarget values;
  values.installDir = installDir_;
  values.portName = port_;
  values.printerName = printer_;
  values.windows2000OrLater = run_.kind == SystemKind::Windows2000OrLater;
  // Port defaults that cannot be written are only logged; the install still succeeds.
  if (!settings::writeInstallerPortDefaults(settings::SettingsKey::forPort(port_), config_.entries, values))
    r_.log(kLevelNote, "Some port settings of " + port_ + " could not be written");
  RegKey printerKey;
  settings::SettingsKey::forPrinter(printer_).open(printerKey);
  r_.showMessage(loadString(kStrInstallSuccessful));
  return Outcome::Done;
}

bool Sequence::programsRunning(const std::string& installDir) {
  if (installDir.empty()) return false;
  char resolved[PATH_MAX];
  // realpath resolves symbolic links so the path matches the executable path of a running process;
  // if it fails, the folder is used as given.
  const std::string folder = realpath(installDir.c_str(), resolved) ? std::string(resolved) : installDir;
  for (const char* program : {"Vaultadmin", "Vaultmail", "Vaulter", "vellview"}) {
    const std::string path = folder + "/" + program;
    // A running program's file cannot be opened for writing (ETXTBSY); one
    // replaced since it started is found by its process.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const bool busy = fd < 0 && errno == ETXTBSY;
    if (fd >= 0) ::close(fd);
    // Either sign, a busy file or a process found by its exact path, stops the uninstall and names
    // the program.
    if (busy || !platform::findProcessesByExecutable(path, platform::ExecutableMatch::ExactPath).empty()) {
      r_.showMessage(loadString(kStrShutDownProgram, program));
      return true;
    }
  }
  return false;
}

Outcome Sequence::uninstall() {
  // Only uninstall takes the port from the command line, the one its registered command names.
  if (!run_.commandLine.port.empty()) port_ = run_.commandLine.port;
  firstPort_ = isFirstPort(port_);
  // Read before anything is removed, because stopDispatcherAndEntries and the file deletion both
  // need it.
  const std::string installDir = installedFolder(port_);
  if (!r_.quiet() && r_.ask(loadString(kStrRemoveQuestion, printer_), kMbYesNo | kMbIconQuestion, kIdYes) == kIdNo)
    return Outcome::Cancelled;
  auto failed = [&] {
    r_.showMessage(loadString(kStrUninstallFailed));
    return Outcome::Failed;
  };
  // Checked before anything is removed, so a refused uninstall leaves the
  // installation whole.
  if (programsRunning(installDir)) return failed();
  if (!removePrinterAndDriver(printer_, environment_, r_)) {
    r_.reportFunctionFailed("DeletePrinter()", win32ErrorText(lastError()));
    return failed();
  }
  if (cupsSchedulerRunning()) removeCupsQueue(printer_, r_);
  stopDispatcherAndEntries(installDir);
  // Unlike in a reinstall, a monitor that cannot be removed fails the uninstall.
  if (firstPort_ && !removeMonitor(monitor_, r_)) {
    r_.reportFunctionFailed("DeleteMonitor()", win32ErrorText(lastError()));
    return failed();
  }
  // Files are deleted only when the list can be read; then the list itself goes.
  if (!installDir.empty() && copier_.readCopiedList(installDir)) {
    copier_.deleteAll();
    unlink(joined(installDir, kCopiedFilesList).c_str());
  }
  r_.showMessage(loadString(kStrRemoved, printer_));
  return Outcome::Done;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    // Arguments shorter than two characters or not starting with '-' or '/' are skipped.
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) continue;
    const std::string option = argument.substr(1);
    auto value = [&](const char* prefix, std::string& field) {
      const std::string p = prefix;
      // The prefix must be followed by at least one character: "-port=" alone matches nothing and
      // is ignored.
      if (option.size() > p.size() && option.compare(0, p.size(), p) == 0) {
        field = unquoted(option.substr(p.size()));
        return true;
      }
      return false;
    };
    std::string ignored;
    if (option == "uninstall")
      line.uninstall = true;
    else if (value("monitor=", line.monitor) || value("printer=", line.printer) || value("port=", line.port))
      continue;
    else if (value("addPort=", ignored))
      line.addPort = true;
  }
  return line;
}

int exitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Done: return 0;
    case Outcome::Failed: return 1;
    case Outcome::Cancelled: return 2;
  }
  // Reached only by a value outside the enumeration; it counts as failed.
  return 1;
}

std::string defaultInstallFolder() {
  const char* root = std::getenv("VELLORA_ROOT");
  // A non-empty VELLORA_ROOT prefixes the folder with stateRoot(); otherwise the program files
  // folder is used as it is.
  return (root && *root ? stateRoot() : std::string()) + kProgramFilesFolder + "/vellora";
}

Outcome install(SetupRun& run) { return Sequence(run).install(); }
Outcome uninstall(SetupRun& run) { return Sequence(run).uninstall(); }
Outcome runSetup(SetupRun& run) { return run.commandLine.uninstall ? uninstall(run) : install(run); }

}  // namespace vellora::installer
