// setup's main line: the command line, then the install or the uninstall.
//
// Install (one thread, in this order; a numbered failure takes the failure
// path, which removes what this install registered and reports string 28):
//  1. rights check: a value written to and deleted from the monitor key;
//  2. a printer named "Vellora" stands in when the configured one is absent;
//  3. the system and printer-driver folders;
//  4. licence and install-folder dialogs (none in quiet mode), in a loop:
//     Cancel in the folder dialog brings the licence back;
//  5. a previous installation is removed (after a question);
//  6. the install folder is made (its failure ends the install at once);
//  7. installDir goes to the port key (which makes the port);
//  8. the archive client component, when asked for;
//  9. copies: driver files, the monitor (first port only), the fileList,
//     then the copied-files list;
// 10. registration: monitor (first port), port, driver and printer, printer
//     data, the CUPS queue where a scheduler runs, the Run value with its
//     autostart entry, the Uninstall key;
// 11. menu entries, port settings, success.
//
// Uninstall: question; running programs of the install folder stop it before
// anything is removed; printer and driver, CUPS queue, dispatcher and its
// registrations, monitor (first port), then the copied files.
//
// Ending at the licence, at the reinstall question or in the folder dialog
// changes nothing.
#pragma once

#include <string>
#include <vector>

#include "installer/file_copier.h"
#include "installer/install_config.h"
#include "installer/reporter.h"

namespace vellora::installer {

struct CommandLine {
  bool uninstall = false;
  std::string monitor;  // empty: the configuration's
  std::string printer;
  std::string port;     // only read by the uninstall (the registered command names it)
  bool addPort = false;
};

// Options begin with '-' or '/', are compared exactly, and need a value after
// "="; quotes around a value go. Others are ignored.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The dialogs of a normal (not quiet) run.
class InstallerUi {
 public:
  virtual ~InstallerUi() = default;
  // Dialog 103 with the agreement; true when accepted.
  virtual bool showLicence(const std::string& text) = 0;
  // Dialog 116 on `folder`; false for Cancel. OK with an empty folder is
  // refused inside the dialog (string 4).
  virtual bool chooseFolder(std::string& folder) = 0;
  virtual Progress* progress() = 0;
};

enum class Outcome {
  Done,       // installed, or removed
  Failed,     // a step failed (reported)
  Cancelled,  // ended by the user; nothing changed
};

// The exit status of setup: 0 done, 1 failed, 2 ended without change.
int exitCodeOf(Outcome outcome);

struct SetupRun {
  InstallConfig config;
  SystemKind kind = SystemKind::Windows2000OrLater;
  CommandLine commandLine;
  std::string sourceDir = ".";  // where the files to copy and the licence are
  Reporter* reporter = nullptr;
  InstallerUi* ui = nullptr;    // null in quiet mode
};

Outcome install(SetupRun& run);
Outcome uninstall(SetupRun& run);
// Chooses by the command line.
Outcome runSetup(SetupRun& run);

// The default install folder: /opt/vellora (inside a private machine root
// when VELLORA_ROOT is set).
std::string defaultInstallFolder();

}  // namespace vellora::installer
