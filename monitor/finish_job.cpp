// Finishing a job: closing its windows, protecting the output, and the
// port's next action.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "monitor/command_line.h"
#include "monitor/monitor.h"
#include "monitor/process.h"
#include "platform/spooler.h"
#include "security/encrypt_file.h"
#include "settings/password_scramble.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"


namespace vellora::monitor {

namespace {

namespace port = settings::port;

constexpr size_t kPasswordBytes = 99;  // sd_op, sd_up: 100-byte buffers

// The submitting user's name (JOB_INFO_1 pUserName); what StartDocPort
// learnt when the queue no longer knows the job.
std::string submittingUser(const PortRecord& record) {
  platform::PrinterHandle printer;
  platform::JobInfo job;
  if (platform::openPrinter(narrow(record.printerName), printer) &&
      platform::getJob(printer, record.jobid, 1, job))
    return job.userName;
  return record.ownerName;
}

void shellOpen(PortRecord& record) {
  const char* opener = std::getenv("VELLORA_SHELL_OPEN");
  std::string program = opener && *opener ? opener : "xdg-open";
  // The result is not checked, as for ShellExecute.
  startDetached({program, narrow(record.outputPath)}, {}, ownerToActAs(record.ownerName));
}

void runCommand(PortRecord& record) {
  if (record.execCmdLine.empty()) return;
  // The viewer gets the file unprotected and applies the security settings
  // itself when it saves or sends.
  if (narrow(record.execCmdLine).find("vellview") == std::string::npos) protectOutput(record);
  runCommandVariant(record);
}

void carryOutNextAction(PortRecord& record) {
  switch (record.nextAction) {
    case settings::kNextActionAsk:
      for (;;) {
        int choice = record.windows->whatNext(narrow(record.outputPath));
        if (choice == kWhatNextView) {
          shellOpen(record);
        } else if (choice == kWhatNextSend) {
          if (!sendMailVariant(record)) continue;  // the dialog comes back; no second protection
        }
        break;
      }
      break;
    case settings::kNextActionOpen:
      shellOpen(record);
      break;
    case settings::kNextActionRunCommand:
      runCommand(record);
      break;
    case settings::kNextActionMail:
      sendMailVariant(record);
      break;
    default:
      break;
  }
}

}  // namespace

bool protectOutput(PortRecord& record) {
  platform::RegKey key;
  if (!openPortKey(record.portName, platform::kKeyQueryValue, key)) return false;
  uint32_t permissions = 0, enabled = 0, keyLength = port::kSdKeyLenDefault;
  key.queryDword(port::kSdPermissionFlags, permissions);
  key.queryDword(port::kSdEnabled, enabled);
  key.queryDword(port::kSdKeyLen, keyLength);
  std::string ownerStored, userStored;
  if (key.queryText(port::kSdOwnerPassword, ownerStored) != platform::kRegOk || ownerStored.size() > kPasswordBytes)
    ownerStored.clear();
  if (key.queryText(port::kSdUserPassword, userStored) != platform::kRegOk || userStored.size() > kPasswordBytes)
    userStored.clear();
  key.close();
  if (enabled == 0) return false;
  std::string scrambling = settings::passwordScramblingKey();
  std::string ownerPassword = settings::unscramblePassword(ownerStored, scrambling);
  std::string userPassword = settings::unscramblePassword(userStored, scrambling);

  std::string path = narrow(record.outputPath);
  std::string temporary = path + ".TMP";
  ActAsUser as(ownerToActAs(record.ownerName));
  if (!encryptFile(path, temporary, userPassword, ownerPassword, static_cast<int32_t>(permissions),
                     static_cast<int>(keyLength))) {
    unlink(temporary.c_str());  // a partial copy is of no use to anyone
    return false;
  }
  // One step: the file at the final name is always either the unprotected
  // original or the complete encrypted copy, never missing.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void finishJob(PortRecord& record, bool printed) {
  std::string user = submittingUser(record);
  if (!user.empty()) record.ownerName = user;
  if (record.progressDialog && record.windows) {
    record.windows->closeProgress();
    record.progressDialog = false;
  }
  if (printed && record.windows) {
    if (record.nextAction != settings::kNextActionRunCommand) protectOutput(record);
    carryOutNextAction(record);
  }
  if (record.uiStarted && record.windows) {
    record.windows->end();
    record.uiStarted = false;
  }
}

}  // namespace vellora::monitor
