// PortRecord: one per opened port, from OpenPort to ClosePort. It carries the
// port's name across jobs and the whole state of the job in progress.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "monitor/job_windows.h"
#include "monitor/text.h"

namespace vellora::monitor {

struct PortRecord {
  int32_t started = 0;          // a job has been started; StartDocPort returns it
  TString portName;             // never changes while the record exists
  TString printerName;
  uint32_t jobid = 0;
  // The job is being discarded (cancelled, no file name, file not created).
  // The job's UI sets it on Cancel from its own side; the spooler's side
  // re-reads it on every call.
  std::atomic<int32_t> error{0};
  int outputFile = -1;          // the open output file, -1 when none
  TString documentTitle;        // DOC_INFO_1 pDocName, empty when none
  bool hasTitle = false;        // pDocName was given (an empty title is a title)
  std::unique_ptr<JobWindows> windows;  // the job's windows, made at StartDocPort
  bool progressDialog = false;  // the progress dialog is showing
  bool uiStarted = false;       // the job's UI runs (the hidden window of the original)
  uint32_t saveFilenameAction = 0;
  uint32_t nextAction = 0;
  TString outputPath;
  TString defaultSaveFilename;
  TString defaultSaveDir;
  TString execCmdLine;
  TString defaultExtension;
  TString emailSubject;         // read, not used by the monitor itself
  TString emailBody;            // read, not used by the monitor itself
  tchar trimNameChar = 0;
  uint64_t bytesWritten = 0;

  // Who submitted the job, read at StartDocPort: a host running as root
  // creates the job's files as this user.
  std::string ownerName;

  // The end of every job: everything but portName back to zero.
  void resetKeepingPortName() {
    started = 0;
    printerName.clear();
    jobid = 0;
    error.store(0);
    outputFile = -1;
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
    ownerName.clear();
  }
};

}  // namespace vellora::monitor
