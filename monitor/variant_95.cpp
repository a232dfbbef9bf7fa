// spoolq95: the spooler runs in the user's session, so the monitor starts
// commands and the mailhop client itself.
#include <cstdio>

#include "monitor/command_line.h"
#include "monitor/monitor.h"
#include "monitor/process.h"
#include "monitor/strings.h"
#include "settings/registry_layout.h"

namespace vellora::monitor {

void runCommandVariant(PortRecord& record) {
  const std::string format = narrow(record.execCmdLine);
  const std::string path = narrow(record.outputPath);
  const std::string title = narrow(record.documentTitle);
  const UserIdentity& owner = record.actAs;
  std::vector<std::string> argv = formatCommandArguments(format, path, title);
  if (execStarted(startDetached(argv, {}, owner))) return;
  size_t at = format.find("vellview");
  if (at != std::string::npos) {
    // Start the viewer again from its own folder: the part before its name
    // (less the separator) becomes the working directory.
    std::string folder = format.substr(0, at > 0 ? at - 1 : 0);
    std::vector<std::string> again = formatCommandArguments(format.substr(at), path, title);
    if (!execStarted(startDetached(again, folder, owner)))
      resourceMessageBox(nullptr, kStrReinstall, kStrError, kMbOk);
    return;
  }
  messageBox(nullptr, joinCommandLine(argv), loadString(kStrCommandFailed));
}

bool sendMailVariant(PortRecord& record) {
  if (record.outputPath.empty()) return false;
  platform::RegKey key;
  if (!openJobPortKey(record, platform::kKeyQueryValue, key)) return false;
  std::string installDir;
  if (key.queryText(settings::port::kInstallDir, installDir) != platform::kRegOk || installDir.size() > 519)
    installDir.clear();
  key.close();
  if (installDir.empty() || (installDir.back() != '/' && installDir.back() != '\\')) installDir += '/';
  std::vector<std::string> argv = {installDir + "mailhop", "-sendfile=" + narrow(record.outputPath),
                                   "-port=" + narrow(record.portName)};
  unsigned result = startDetached(argv, {}, record.actAs);
  if (!execStarted(result)) {
    char text[1200];
    std::snprintf(text, sizeof text, "WinExec returned [%u]. Failed to execute [%s]", result,
                  joinCommandLine(argv).c_str());
    messageBox(nullptr, text, "Error");
  }
  // Handed to the mail program: the send counts as done.
  return true;
}

}  // namespace vellora::monitor
