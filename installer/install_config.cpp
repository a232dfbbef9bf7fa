/*
 * Reads the installer's settings from one section of an INI file and tells which Windows family it
 * runs on. systemKind sorts the platform's version into four kinds, and environmentName turns a
 * kind into the spooler's environment string. loadInstallConfig sets defaults that depend on the
 * kind and parses the section with parseIniSection. It then copies each known entry over its
 * default, cut to a width, and writes the cut port values back into the entry map, so later users
 * of the map see the same widths.
 */
#include "installer/install_config.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/system_info.h"
#include "settings/registry_layout.h"

namespace vellora::installer {

SystemKind systemKind() {
  platform::WindowsVersion version;
  if (!platform::windowsVersion(version)) return SystemKind::Unknown;
  if (!version.isNtFamily()) return SystemKind::Windows9x;
  // Major version 5 or more is 2000 or later and major 4 is NT 4.0; a failed query gives Unknown.
  return version.major > 4 ? SystemKind::Windows2000OrLater : SystemKind::WindowsNt4;
}

std::string environmentName(SystemKind kind) {
  // Only Windows9x gets "Windows 4.0", so Unknown also gets the NT environment.
  return kind == SystemKind::Windows9x ? "Windows 4.0" : "Windows NT x86";
}

namespace {

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  // Empty or all-blank text gives an empty string.
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace

settings::InstallConfig parseIniSection(const std::string& text, const std::string& section) {
  settings::InstallConfig entries;
  std::istringstream lines(text);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      // A header with no ']' ends the current section rather than opening one; the bracketed name
      // is trimmed and compared without case.
      inSection = close != std::string::npos && strcasecmp(trim(line.substr(1, close - 1)).c_str(), section.c_str()) == 0;
      continue;
    }
    if (!inSection) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // One pair of matching quotes is removed: 'x' gives x, while 'x" is kept as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // emplace leaves an existing name in place, so the first of two equal names wins.
    if (!name.empty()) entries.emplace(name, value);
  }
  return entries;
}

InstallConfig loadInstallConfig(const std::string& path, SystemKind kind) {
  InstallConfig config;
  // The driver stand-in and the printer's PPD on the NT family; the 95/98
  // line (and an unknown system) has the driver alone.
  config.driver = "velldrv";
  // Only the NT family gets a data file; the 95/98 line and Unknown leave it empty.
  if (isNtFamily(kind)) config.dataFile = "vellora.ppd";

  std::ifstream in(path, std::ios::binary);
  if (in) {
    config.fileFound = true;
    std::ostringstream text;
    text << in.rdbuf();
    config.entries = parseIniSection(text.str(), kConfigSection);
  }
  auto text = [&](const char* name, std::string& field, std::size_t width) {
    auto it = config.entries.find(name);
    // substr keeps at most width - 1 characters: 259 for a width of 260, 9 for Language.
    if (it != config.entries.end()) field = it->second.substr(0, width - 1);
  };
  auto number = [&](const char* name, long& field) {
    auto it = config.entries.find(name);
    // Text that is not a number reads as 0, and only leading digits count, so "80x" gives 80.
    if (it != config.entries.end()) field = std::strtol(it->second.c_str(), nullptr, 10);
  };
  auto flag = [&](const char* name, bool& field) {
    auto it = config.entries.find(name);
    // Only a value reading as exactly 1 sets the flag, so "yes" or "2" turn even a true default
    // such as installStartMenu off.
    if (it != config.entries.end()) field = std::strtol(it->second.c_str(), nullptr, 10) == 1;
  };
  text("driver", config.driver, 260);
  text("monitor", config.monitor, 260);
  text("dllNameNT", config.dllNameNT, 260);
  text("dllName95", config.dllName95, 260);
  text("printer", config.printer, 260);
  text("portName", config.portName, 260);
  text("serverAddress", config.serverAddress, 260);
  text("installDir", config.installDir, 260);
  text("logfile", config.logfile, 260);
  text(settings::port::kDefaultSaveDir, config.defaultSaveDir, 260);
  text(settings::port::kExecCmdLine, config.execCmdLine, 520);
  text("Language", config.language, 10);
  text("fileList", config.fileList, 520);
  number("portNum", config.portNum);
  number("SSLPortNum", config.sslPortNum);
  number(settings::printer::kResIndex, config.resIndex);
  flag("quiet", config.quiet);
  flag("installCorvault", config.installCorvault);
  flag("installVaultmail", config.installVaultmail);
  flag("installStartMenu", config.installStartMenu);
  flag("addPort", config.addPort);
  // The port values taken from the section see the widths too.
  for (const char* name : {settings::port::kDefaultSaveDir, settings::port::kExecCmdLine})
    if (auto it = config.entries.find(name); it != config.entries.end())
      it->second = std::string(name) == settings::port::kExecCmdLine ? config.execCmdLine : config.defaultSaveDir;
  return config;
}

}  // namespace vellora::installer
