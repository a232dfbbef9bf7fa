// The windows of one print job: progress dialog (with Cancel), save-as
// dialog, what-next dialog and message boxes. The monitor stays free of any
// GUI toolkit; it talks to this interface, which has three faces:
//  - headless: messages go to the log (standard error); the save-as dialog
//    falls back to the title-based name so no job is lost; what-next answers
//    Close;
//  - scripted (tests): answers come from a script file, and every window
//    shown is written to a transcript;
//  - a Qt helper program (vellmonui) spoken to over a pipe
//    (job_windows_pipe.cpp); when it cannot start or dies, the rest of the
//    job goes on headless.
// VELLORA_MONITOR_UI chooses: "headless", "script:<file>", "qt" (the helper
// found by findUiHelper) or "qt:<program>". Unset:
// "qt" when a display is present, the helper exists and the host does not
// run as root; headless otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/message_box.h"

namespace vellora::monitor {

// What-next dialog results (the button ids).
inline constexpr int kWhatNextView = 1003;
inline constexpr int kWhatNextSend = 1004;
inline constexpr int kWhatNextClose = 1005;

// Message box styles (the Win32 bits this monitor uses).
using platform::kMbIconInformation;
using platform::kMbOk;

struct SaveAsRequest {
  std::string filterDescription;  // "PDF Files"
  std::string filterPattern;      // "*.PDF"
  std::string proposedName;       // file name part only, may be empty
  std::string initialDir;         // the port's LastDir, may be empty
  std::string fallbackDir;        // DefaultSaveDir, where a headless job goes without LastDir
  std::string defaultExtension;   // ".pdf"
};

enum class SaveAsResult { Cancelled, Chosen, Fallback };

class JobWindows {
 public:
  virtual ~JobWindows() = default;
  // Starts the job's own UI with its progress dialog. Cancel stores 1 in
  // `cancel` (from the UI's side, at any time until closeProgress). False
  // only when the job's UI cannot be started at all.
  virtual bool startProgress(std::atomic<int32_t>* cancel, const std::string& documentTitle) = 0;
  // Bytes received so far (after every block).
  virtual void progress(uint64_t bytesWritten) = 0;
  // Closes the progress dialog (finish job), then ends the job's UI.
  virtual void closeProgress() = 0;
  virtual void end() = 0;
  // Modal on the caller's thread. `chosenPath` receives the full path.
  virtual SaveAsResult saveAs(const SaveAsRequest& request, std::string& chosenPath) = 0;
  virtual int whatNext(const std::string& outputPath) = 0;
  virtual void messageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
};

// The job windows the environment asks for (VELLORA_MONITOR_UI).
std::unique_ptr<JobWindows> makeJobWindows();

// The headless face on its own (the pipe face falls back to it).
std::unique_ptr<JobWindows> makeHeadlessWindows();
// The pipe face: starts `helperProgram` when a window is first needed.
std::unique_ptr<JobWindows> makePipeWindows(const std::string& helperProgram);
// The helper program for "qt": beside the monitor library, else beside the
// host program, else in /opt/vellora; empty when none exists.
std::string findUiHelper();

}  // namespace vellora::monitor
