// The settings the installer writes: every port value from the installer's
// configuration entry of the same name or its default, and the printer's
// driver data.
#pragma once

#include <map>
#include <string>

#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::settings {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Entries of the installer's configuration ("init" section), by name.
using InstallConfig = std::map<std::string, std::string, CaseInsensitiveLess>;

struct InstallTarget {
  std::string installDir;  // where vellview, mailhop and setup are
  std::string portName = kDefaultPortName;
  std::string printerName = kDefaultPrinterName;
  bool windows2000OrLater = true;  // sets bit 0x10 of PrinterData4
};

// installDir with a '/' added when it ends in neither '\' nor '/'.
std::string withTrailingSeparator(const std::string& folder);

// The viewer command for ExecCmdLine: the viewer on the new file (first %s)
// with the document title (second %s), this port and this printer.
std::string viewerCommandLine(const InstallTarget& target);

// The folder used for DefaultSaveDir when the configuration gives none: the
// machine's common temporary folder, without its trailing separator.
std::string defaultSaveFolder();

// Writes NextAction, SaveFilenameAction, DefaultSaveFilename, EmailSubject,
// EmailBody, EmailCC, EmailTo, EmailBCC, showCorvaultButton, DefaultSaveDir,
// ExecCmdLine and Description in that order, replacing what the key held.
// True when every value was written.
bool writeInstallerPortDefaults(const SettingsKey& portKey, const InstallConfig& config,
                                const InstallTarget& target);

// Writes PrinterData4, LaunchOptionsCmd, resIndex (when the configuration's
// is not negative), imageDPI, jpegImageQuality and LANG.
bool writeInstallerPrinterDefaults(const SettingsKey& printerKey, const InstallConfig& config,
                                   const InstallTarget& target);

}  // namespace vellora::settings
