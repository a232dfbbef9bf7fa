// spoolqnt: the spooler runs outside the user's session, so commands and
// mail go to the user's resident mailhop through the dispatcher hand-off.
#include "mail/dispatcher_handoff.h"
#include "monitor/command_line.h"
#include "monitor/handoff.h"
#include "monitor/monitor.h"
#include "monitor/strings.h"

namespace vellora::monitor {

void runCommandVariant(PortRecord& record) {
  std::vector<std::string> argv = formatCommandArguments(
      narrow(record.execCmdLine), narrow(record.outputPath), narrow(record.documentTitle));
  // Each argument quoted again by the same rules, so the dispatcher's
  // splitting gives back exactly these arguments.
  std::string request = mail::commandRequest(narrow(record.portName), joinCommandLine(argv));
  dispatcherHandOff(record.windows.get(), record.ownerName, request);
}

bool sendMailVariant(PortRecord& record) {
  if (record.outputPath.empty()) return false;
  platform::RegKey key;
  if (!openJobPortKey(record, platform::kKeyQueryValue, key)) return false;
  key.close();
  std::string path = narrow(record.outputPath);
  // The request's syntax has no escape for a double quote: such a path
  // would be read as other options.
  if (path.find('"') != std::string::npos) {
    messageBox(record.windows.get(), "The file name cannot be handed to the mail dispatcher: " + path,
               "Error");
    return false;
  }
  std::string request = mail::mailRequest(path, narrow(record.portName));
  return dispatcherHandOff(record.windows.get(), record.ownerName, request);
}

}  // namespace vellora::monitor
