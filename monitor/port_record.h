// PortRecord: one per opened port, from OpenPort to ClosePort. It carries the
// port's name across jobs and the whole state of the job in progress.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "monitor/job_output.h"
#include "monitor/job_windows.h"
#include "monitor/process.h"
#include "monitor/text.h"
#include "platform/spooler.h"

namespace vellora::monitor {

struct PortRecord {
  int32_t started = 0;  // a job has been started; StartDocPort returns it
  TString portName;     // never changes while the record exists
  TString printerName;
  uint32_t jobid = 0;
  // The job is being discarded (cancelled, no file name, file not created).
  // The job's UI sets it on Cancel from its own side; the spooler's side
  // re-reads it on every call.
  std::atomic<int32_t> error{0};
  JobOutput output;                     // the job's file while it is written (job_output.h)
  TString documentTitle;                // DOC_INFO_1 pDocName, empty when none
  bool hasTitle = false;                // pDocName was given (an empty title is a title)
  std::unique_ptr<JobWindows> windows;  // the job's windows, made at StartDocPort
  bool progressDialog = false;          // the progress dialog is showing
  bool uiStarted = false;               // the job's UI runs (the hidden window of the original)
  uint32_t saveFilenameAction = 0;
  uint32_t nextAction = 0;
  TString outputPath;
  TString defaultSaveFilename;
  TString defaultSaveDir;
  TString execCmdLine;
  TString defaultExtension;
  TString emailSubject;  // read, not used by the monitor itself
  TString emailBody;     // read, not used by the monitor itself
  tchar trimNameChar = 0;
  uint64_t bytesWritten = 0;
  // SaveFilenameAction 4: the generator's state, for a next number when the
  // drawn one is taken by the time the file gets its name.
  bool randomName = false;
  uint32_t randomState = 0;

  // Whose job it is, taken once at StartDocPort from the job's file as it
  // was opened (`job`, held to the end), never read again: a host running as
  // root acts as this user for everything of the job. A host that does not
  // run as root acts as itself, whatever the record says.
  platform::HeldJob job;
  std::string ownerName;     // the owner's user name (dispatcher hand-off)
  UserIdentity actAs;        // valid when a root host acts for a user who is not root
  bool ownerIsRoot = false;  // a job of root's reads the machine's values only

  // Why the job did not print, once known: shown to the user and left in the
  // job's status text for the host.
  std::string failure;
  bool failureReported = false;  // the job's status carries it

  // The end of every job: everything but portName back to zero.
  void resetKeepingPortName() {
    started = 0;
    printerName.clear();
    jobid = 0;
    error.store(0);
    output.discard();
    documentTitle.clear();
    hasTitle = false;
    windows.reset();
    progressDialog = false;
    uiStarted = false;
    saveFilenameAction = 0;
    nextAction = 0;
    outputPath.clear();
    defaultSaveFilename.clear();
    defaultSaveDir.clear();
    execCmdLine.clear();
    defaultExtension.clear();
    emailSubject.clear();
    emailBody.clear();
    trimNameChar = 0;
    bytesWritten = 0;
    randomName = false;
    randomState = 0;
    job.release();
    ownerName.clear();
    actAs = {};
    ownerIsRoot = false;
    failure.clear();
    failureReported = false;
  }
};

}  // namespace vellora::monitor
