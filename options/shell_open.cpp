#include "options/shell_open.h"

#include <cstdlib>

#include "platform/process.h"

namespace vellora::options {

bool openWithShell(const std::string& target) {
  const char* opener = std::getenv("VELLORA_SHELL_OPEN");
  platform::StartOptions options;
  options.detached = true;
  return platform::startProcess({opener && *opener ? opener : "xdg-open", target}, options) == 0;
}

std::string helpAddress(const std::string& installDir, const std::string& topic) {
  std::string path = installDir;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
  path += "VelloraHelp.htm";
  if (path.empty() || path[0] != '/') return path + "#" + topic;
  static const char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      address += static_cast<char>(c);
    } else {
      address += '%';
      address += kHex[c >> 4];
      address += kHex[c & 15];
    }
  }
  return address + "#" + topic;
}

bool openHelp(const OptionsTarget& target, const std::string& topic) {
  return openWithShell(helpAddress(target.portKey().readText(settings::port::kInstallDir), topic));
}

}  // namespace vellora::options
