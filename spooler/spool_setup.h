// Registering the monitor, a port and a printer with the installer's
// defaults, through the spooler functions the installer calls. Used by
// `vellspool setup`, by tests and by the README's main job, so printing
// works before the installer exists.
#pragma once

#include <string>

#include "settings/installer_defaults.h"
#include "settings/registry_layout.h"

namespace vellora::spooler {

struct SpoolSetup {
  std::string printerName = settings::kDefaultPrinterName;
  std::string portName = settings::kDefaultPortName;
  std::string monitorBuild = "spoolq95";  // or "spoolqnt"
  std::string installDir;                 // where vellview and mailhop are
  std::string libraryDir;                 // where lib<build>.so was built
  // true: copy the library into the system directory and register its file
  // name, as the installer does; false: register its absolute path.
  bool copyLibrary = true;
  settings::InstallConfig config;  // NAME=VALUE entries
};

// Registers what is missing and writes the defaults. False with a message
// in `error` on the first failing step; `notes` collects "already
// installed" remarks.
bool runSpoolSetup(const SpoolSetup& setup, std::string* error, std::string* notes = nullptr);

}  // namespace vellora::spooler
