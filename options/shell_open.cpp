/*
 * Launches the desktop's opener, or the default HTML program, on a file or address, and builds the
 * help page's address. openHelp chains the steps: helpAddress makes the address, then
 * openWithShellChecked tries the opener and waits for its status. Only when that fails does
 * htmlOpenCommand find the default browser's command line through xdg-mime and its desktop entry.
 * The opener is $VELLORA_SHELL_OPEN when set and not empty, otherwise xdg-open.
 */
#include "options/shell_open.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/command_line.h"
#include "platform/process.h"

namespace vellora::options {

bool openWithShell(const std::string& target) {
  const char* opener = std::getenv("VELLORA_SHELL_OPEN");
  platform::StartOptions options;
  options.detached = true;
  // Detached and not waited for, so true only means the start returned 0, not that the target
  // opened.
  return platform::startProcess({opener && *opener ? opener : "xdg-open", target}, options) == 0;
}

std::string helpAddress(const std::string& installDir, const std::string& topic) {
  std::string path = installDir;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
  path += "VelloraHelp.htm";
  if (path.empty() || path[0] != '/') return path + "#" + topic;
  static const char kHex[] = "0123456789ABCDEF";
  std::string address = "file://";
  // Every byte outside letters, digits and -._~/ is percent-encoded in upper-case hex: a space,
  // 0x20, gives c >> 4 = 2 and c & 15 = 0, so "%20". The '#' and topic are appended unencoded.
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

bool openWithShellChecked(const std::string& target) {
  const char* opener = std::getenv("VELLORA_SHELL_OPEN");
  pid_t child = platform::startProcess({opener && *opener ? opener : "xdg-open", target});
  // A start that gives no child counts as failure.
  if (child <= 0) return false;
  int status = 0;
  switch (platform::waitForProcess(child, 3000, &status)) {
    case platform::WaitResult::Exited: return status == 0;
    // An opener still running when the wait ends is taken to handle the target itself.
    case platform::WaitResult::TimedOut: return true;
    case platform::WaitResult::Failed: break;
  }
  return false;
}

namespace {

// What xdg-mime names as the default desktop entry for HTML.
std::string defaultHtmlEntry() {
  const char* tmp = std::getenv("TMPDIR");
  // A unique file from mkstemp receives xdg-mime's output; it is closed at once and read back
  // after the wait.
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellora-mime-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  platform::StartOptions options;
  options.stdoutPath = path;
  pid_t child = platform::startProcess({"xdg-mime", "query", "default", "text/html"}, options);
  int status = -1;
  // status stays -1 when the child was not started, so the entry is dropped unless xdg-mime exited
  // with 0.
  if (child > 0) platform::waitForProcess(child, 10000, &status);
  std::ifstream in(path);
  std::string entry;
  std::getline(in, entry);
  // The file is removed whatever was read from it.
  std::remove(path.c_str());
  return status == 0 ? entry : std::string();
}

std::string execLineOf(const std::string& entry) {
  // A name holding '/' is refused so the lookup stays inside each applications folder.
  if (entry.empty() || entry.find('/') != std::string::npos) return {};
  for (const std::string& folder : platform::xdgDataFolders()) {
    std::ifstream in(folder + "/applications/" + entry);
    if (!in) continue;
    bool mainGroup = false;
    // Only keys inside the [Desktop Entry] group count; the first folder holding the entry
    // decides, and its first Exec= line is returned without the key.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == '[')
        mainGroup = line == "[Desktop Entry]";
      else if (mainGroup && line.rfind("Exec=", 0) == 0)
        return line.substr(5);
    }
  }
  return {};
}

}  // namespace

std::string htmlOpenCommand() {
  std::string command = execLineOf(defaultHtmlEntry());
  std::size_t cut = std::string::npos;
  // Cuts at the earliest field code: "firefox %u" cuts at 8, leaving "firefox " before the
  // trailing space is trimmed. With no Exec line the command stays empty.
  for (const char* code : {"%u", "%U", "%f", "%F"}) cut = std::min(cut, command.find(code));
  if (cut != std::string::npos) command.resize(cut);
  while (!command.empty() && command.back() == ' ') command.pop_back();
  return command;
}

bool openHelp(const OptionsTarget& target, const std::string& topic) {
  std::string address = helpAddress(target.portKey().readText(settings::port::kInstallDir), topic);
  if (openWithShellChecked(address)) return true;
  std::string command = htmlOpenCommand();
  if (command.empty()) return false;
  // The address is quoted as one argument of the command line.
  return platform::execSucceeded(platform::runCommandLine(command + " " + platform::quoteArgument(address)));
}

}  // namespace vellora::options
