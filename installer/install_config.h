// The installer's configuration: "vellview.ini" beside it (section "init"),
// read once at start, and the system kind that picks the driver files and
// the monitor build.
#pragma once

#include <string>

#include "settings/installer_defaults.h"

namespace vellora::installer {

inline constexpr char kConfigFileName[] = "vellview.ini";
inline constexpr char kConfigSection[] = "init";
inline constexpr char kDefaultLogFile[] = "errorLog.txt";
inline constexpr char kLicenceFileName[] = "lic_vell.txt";
inline constexpr char kCopiedFilesList[] = "uninstall_copiedFiles";
// The default install folder: "c:\Program Files\" + the program folder name + "\Vellora".
inline constexpr char kProgramFilesFolder[] = "/opt";

// The kinds of system the installer tells apart (the Windows version in
// force, platform/system_info.h).
enum class SystemKind : int { Unknown = 0, Windows9x = 1, WindowsNt4 = 2, Windows2000OrLater = 3 };

SystemKind systemKind();
// "Windows 4.0" for the 95/98 line, "Windows NT x86" otherwise.
std::string environmentName(SystemKind kind);
inline bool isNtFamily(SystemKind kind) { return kind == SystemKind::WindowsNt4 || kind == SystemKind::Windows2000OrLater; }

struct InstallConfig {
  bool fileFound = false;  // vellview.ini was there
  std::string driver;      // the driver stand-in
  std::string uiFile;      // the driver's UI file (none here: the options sheet is vellview -config)
  std::string dataFile;    // the driver's data file: the printer's PPD
  std::string monitor = "PDF Port Monitor";
  std::string dllNameNT = "libspoolqnt.so";
  std::string dllName95 = "libspoolq95.so";
  std::string printer = "Tarnwick Vellora";
  std::string portName = "PDFPORT1:";
  std::string serverAddress = "localhost";
  std::string installDir;
  std::string logfile;
  std::string defaultSaveDir;
  std::string execCmdLine;
  std::string language;
  std::string fileList;
  long portNum = 80;
  long sslPortNum = 443;
  long resIndex = 3;
  // Flags count only when exactly 1.
  bool quiet = false;
  bool installCorvault = false;
  bool installVaultmail = false;
  bool installStartMenu = true;
  bool addPort = false;
  // Every entry of the section, for the port values taken from it.
  settings::InstallConfig entries;
};

// Reads `path` (usually "vellview.ini" in the current folder). A missing
// file leaves every default; strings are cut to their widths (259 or 519
// characters, Language 9), numbers read as decimal integers.
InstallConfig loadInstallConfig(const std::string& path, SystemKind kind);

// The entries of one section of an INI text: names compared without regard
// to case, values with surrounding blanks and one pair of quotes removed;
// the first of two equal names counts.
settings::InstallConfig parseIniSection(const std::string& text, const std::string& section);

}  // namespace vellora::installer
