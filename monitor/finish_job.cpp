// Finishing a job: closing its windows, protecting the output, and the
// port's next action.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "monitor/command_line.h"
#include "monitor/monitor.h"
#include "monitor/process.h"
#include "monitor/strings.h"
#include "platform/spooler.h"
#include "security/encrypt_file.h"
#include "settings/password_scramble.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::monitor {

namespace {

namespace port = settings::port;

constexpr size_t kPasswordBytes = 99;  // sd_op, sd_up: 100-byte buffers

void shellOpen(PortRecord& record) {
  const char* opener = std::getenv("VELLORA_SHELL_OPEN");
  std::string program = opener && *opener ? opener : "xdg-open";
  // The result is not checked, as for ShellExecute.
  startDetached({program, narrow(record.outputPath)}, {}, record.actAs);
}

void runCommand(PortRecord& record) {
  if (record.execCmdLine.empty()) return;
  // Protection was decided before the file took its name (protectionApplies).
  runCommandVariant(record);
}

// Is the file protected (when the port asks for it) before it takes its
// name? For NextAction 3 the command decides: the viewer gets the file
// unprotected and applies the security settings itself when it saves or
// sends; another program gets the protected file; no command, nothing is
// protected.
bool protectionApplies(const PortRecord& record) {
  if (record.nextAction != settings::kNextActionRunCommand) return true;
  return !record.execCmdLine.empty() && !commandRunsViewer(narrow(record.execCmdLine));
}

// The job printed: the written file, protected when the port asks for it,
// takes its final name. False (the job fails, with its reason) when a file
// the port asks to protect cannot be protected, or the name cannot be taken;
// nothing unprotected is then left under the final name, and whatever had
// that name stays as it was.
bool completeOutput(PortRecord& record) {
  if (protectionApplies(record) && protectOutput(record) == Protection::Failed) {
    jobFailed(record, formatString(kStrNotProtected, {narrow(record.outputPath)}));
    return false;
  }
  return placeOutput(record);
}

// The job did not print: what was written goes, and the host learns why
// (the job's status text, with the error bit).
void reportNotPrinted(PortRecord& record) {
  record.output.discard();
  if (record.failureReported) return;
  record.failureReported = true;
  if (record.failure.empty())
    record.failure = loadString(record.error.load() ? kStrCancelled : kStrNotPrinted);
  platform::PrinterHandle printer;
  if (platform::openPrinter(narrow(record.printerName), printer))
    platform::setJobStatus(printer, record.jobid, platform::kJobStatusError, 0, &record.failure);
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
    case settings::kNextActionOpen: shellOpen(record); break;
    case settings::kNextActionRunCommand: runCommand(record); break;
    case settings::kNextActionMail: sendMailVariant(record); break;
    default: break;
  }
}

}  // namespace

Protection protectOutput(PortRecord& record) {
  platform::RegKey key;
  if (!openJobPortKey(record, platform::kKeyQueryValue, key)) return Protection::NotAsked;
  uint32_t permissions = 0, enabled = 0, keyLength = port::kSdKeyLenDefault;
  key.queryDword(port::kSdPermissionFlags, permissions);
  key.queryDword(port::kSdEnabled, enabled);
  key.queryDword(port::kSdKeyLen, keyLength);
  std::string ownerStored, userStored;
  if (key.queryText(port::kSdOwnerPassword, ownerStored) != platform::kRegOk ||
      ownerStored.size() > kPasswordBytes)
    ownerStored.clear();
  if (key.queryText(port::kSdUserPassword, userStored) != platform::kRegOk ||
      userStored.size() > kPasswordBytes)
    userStored.clear();
  key.close();
  if (enabled == 0) return Protection::NotAsked;
  std::string scrambling = settings::passwordScramblingKey();
  std::string ownerPassword = settings::unscramblePassword(ownerStored, scrambling);
  std::string userPassword = settings::unscramblePassword(userStored, scrambling);

  // The encrypted copy is made beside the written file (a fresh ".TMP" file,
  // created exclusively, never through a link) and takes its place; the
  // final name sees only the finished, protected file.
  bool ok = record.output.replaceBy([&](const std::string& from, const std::string& to) {
    return encryptFile(from, to, userPassword, ownerPassword, static_cast<int32_t>(permissions),
                       static_cast<int>(keyLength));
  });
  return ok ? Protection::Protected : Protection::Failed;
}

void jobFailed(PortRecord& record, const std::string& reason, bool show) {
  if (record.failure.empty()) record.failure = reason;
  if (show) messageBox(record.windows.get(), reason, loadString(kStrError));
}

void finishJob(PortRecord& record, bool printed) {
  if (record.progressDialog && record.windows) {
    record.windows->closeProgress();
    record.progressDialog = false;
  }
  if (printed && record.windows) {
    printed = completeOutput(record);
    if (printed) carryOutNextAction(record);
  }
  if (!printed && record.started) reportNotPrinted(record);
  if (record.uiStarted && record.windows) {
    record.windows->end();
    record.uiStarted = false;
  }
}

}  // namespace vellora::monitor
