/*
 * Fills a port key and a printer key with the installer's values, taking each from the
 * InstallConfig entry of the same name when there is one and from a built-in default otherwise.
 * Entry names are looked up through CaseInsensitiveLess. Numbers are parsed with strtol, and texts
 * are built with printf-style patterns. Both writers pass every value to SettingsKey, which opens
 * the key again for each write. They try every value even after one fails, and report the combined
 * result only at the end.
 */
#include "settings/installer_defaults.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "platform/machine_root.h"
#include "settings/registry_layout.h"

namespace vellora::settings {

namespace {

// Null when the configuration has no entry of that name, so callers can tell an absent entry from
// an empty one.
const std::string* entry(const InstallConfig& config, const char* name) {
  auto it = config.find(name);
  return it == config.end() ? nullptr : &it->second;
}

std::string textOr(const InstallConfig& config, const char* name, const std::string& fallback) {
  const std::string* value = entry(config, name);
  return value ? *value : fallback;
}

// Configuration numbers are read as the C library reads them (leading
// blanks, optional sign, digits up to the first other character).
uint32_t numberOr(const InstallConfig& config, const char* name, uint32_t fallback) {
  // The long from strtol is cast to uint32_t, so "-64" becomes 4294967232. Text with no leading
  // digits, such as "yes", reads as 0 rather than as the fallback.
  const std::string* value = entry(config, name);
  return value ? static_cast<uint32_t>(std::strtol(value->c_str(), nullptr, 10)) : fallback;
}

// The first call, with a null buffer, only measures. The second prints into a string of exactly
// that length; the extra byte it is allowed is the terminator std::string keeps past its size. A
// negative count from a format error gives an empty string.
std::string format(const char* pattern, const std::string& a, const std::string& b, const std::string& c) {
  int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str());
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str(), c.c_str());
  return out;
}

}  // namespace

// strcasecmp ignores ASCII case, so "nextaction" in the configuration finds the NextAction entry.
// Two entries that differ only in case are one key in the map.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// An empty folder gives "/". "C:\Vell" becomes "C:\Vell/", while "C:\Vell\" is returned unchanged.
std::string withTrailingSeparator(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder;
  return folder + "/";
}

std::string viewerCommandLine(const InstallTarget& target) {
  return withTrailingSeparator(target.installDir) + "vellview" + " -nav=\"%s\" -docname=\"%s\" -port=\"" +
         target.portName + "\"" + " -printer=\"" + target.printerName + "\"";
}

// Only '/' is stripped, and a lone "/" is kept: "/tmp//" gives "/tmp", and "/" stays "/".
std::string defaultSaveFolder() {
  std::string folder = platform::tempDirectory();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool writeInstallerPortDefaults(const SettingsKey& portKey, const InstallConfig& config,
                                const InstallTarget& target) {
  // The write comes before "&& ok", so an earlier failure never short-circuits the writes that
  // follow.
  bool ok = true;
  auto number = [&](const char* name, uint32_t fallback) {
    ok = portKey.writeNumber(name, numberOr(config, name, fallback)) && ok;
  };
  auto text = [&](const char* name, const std::string& fallback) {
    ok = portKey.writeText(name, textOr(config, name, fallback)) && ok;
  };
  number(port::kNextAction, port::kNextActionInstallDefault);
  number(port::kSaveFilenameAction, port::kSaveFilenameActionInstallDefault);
  text(port::kDefaultSaveFilename, port::kDefaultSaveFilenameInstallDefault);
  text(port::kEmailSubject, "");
  text(port::kEmailBody, "");
  text(port::kEmailCC, "");
  text(port::kEmailTo, "");
  text(port::kEmailBCC, "");
  number(port::kShowCorvaultButton, port::kShowCorvaultButtonInstallDefault);

  // An entry that is present but empty counts as absent here. The email texts above are different:
  // an empty entry is written as empty.
  std::string saveDir = textOr(config, port::kDefaultSaveDir, "");
  if (saveDir.empty()) saveDir = defaultSaveFolder();
  ok = portKey.writeText(port::kDefaultSaveDir, saveDir) && ok;

  std::string command = textOr(config, port::kExecCmdLine, "");
  if (command.empty()) command = viewerCommandLine(target);
  ok = portKey.writeText(port::kExecCmdLine, command) && ok;

  ok = portKey.writeText(port::kDescription, kPortDescription) && ok;
  return ok;
}

bool writeInstallerPrinterDefaults(const SettingsKey& printerKey, const InstallConfig& config,
                                   const InstallTarget& target) {
  // Replaces the whole PrinterData4 number with 0x10 or 0; no other bit it held survives.
  bool ok = printerKey.writeNumber(printer::kPrinterData4,
                                   target.windows2000OrLater ? printer::kPrinterData4Windows2000Bit : 0);
  // With installDir "/opt/v" this writes "/opt/v/vellview -config -printer="<printer>"
  // -port="<port>"", with the target's names filled in.
  ok = printerKey.writeText(printer::kLaunchOptionsCmd, withTrailingSeparator(target.installDir) +
                                                            format(printer::kLaunchOptionsFormat, "vellview",
                                                                   target.printerName, target.portName)) &&
       ok;
  // A negative configured resIndex writes nothing, so the key keeps what it held. Non-numeric text
  // reads as 0 and is written.
  if (const std::string* res = entry(config, printer::kResIndex)) {
    long value = std::strtol(res->c_str(), nullptr, 10);
    if (value >= 0) ok = printerKey.writeNumber(printer::kResIndex, static_cast<uint32_t>(value)) && ok;
  } else {
    ok = printerKey.writeNumber(printer::kResIndex, printer::kResIndexDefault) && ok;
  }
  ok = printerKey.writeNumber(printer::kImageDPI, printer::kImageDPIInstallValue) && ok;
  ok = printerKey.writeNumber(printer::kJpegImageQuality, printer::kJpegImageQualityInstallValue) && ok;
  // LANG keeps at most the first 9 characters of the Language entry. An absent entry writes an
  // empty text.
  ok = printerKey.writeText(printer::kLang, textOr(config, "Language", "").substr(0, 9)) && ok;
  return ok;
}

}  // namespace vellora::settings
