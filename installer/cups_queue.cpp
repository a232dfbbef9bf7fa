/*
 * Creates and removes the printer's CUPS queue by running lpstat and lpadmin as child processes
 * through runTool, which collects their combined output in a temporary file and returns their exit
 * status. createCupsQueue and removeCupsQueue both get the queue name from cupsQueueName, so a
 * queue is removed under the same name it was made with. A failed creation goes to the Reporter as
 * a failure; a failed removal is only a note.
 */
#include "installer/cups_queue.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/machine_root.h"
#include "platform/process.h"

namespace vellora::installer {

namespace {

// Runs a CUPS tool and waits for it; its output (both streams) in `output`.
// -1 when it could not be started or did not end in time.
int runTool(const std::vector<std::string>& argv, std::string* output) {
  // mkstemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer; the
  // file is closed at once because the child reopens it by path.
  std::string file = platform::tempDirectory() + "vellora-setup-XXXXXX";
  int fd = mkstemp(file.data());
  if (fd < 0) return -1;
  close(fd);
  platform::StartOptions options;
  options.stdinPath = "/dev/null";
  options.stdoutPath = file;
  // Both streams go to one file, so error text lands in `output` too.
  options.stderrPath = file;
  options.newSession = false;
  int code = -1;
  pid_t pid = platform::startProcess(argv, options);
  // A tool still running after 60 seconds is terminated, given 5 seconds to be reaped, and
  // reported as -1; when startProcess failed (pid not above 0), no wait happens.
  if (pid > 0 && platform::waitForProcess(pid, 60000, &code) != platform::WaitResult::Exited) {
    platform::terminateProcess(pid);
    platform::waitForProcess(pid, 5000);
    code = -1;
  }
  // Trailing line breaks are cut so the text fits inside one report line.
  if (output) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    *output = text.str();
    while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) output->pop_back();
  }
  unlink(file.c_str());
  return pid > 0 ? code : -1;
}

}  // namespace

bool cupsSchedulerRunning() {
  std::string output;
  // Both the exit status and the English phrase must match; a scheduler reporting in another
  // wording counts as not running.
  return runTool({"lpstat", "-r"}, &output) == 0 && output.find("scheduler is running") != std::string::npos;
}

std::string cupsQueueName(const std::string& printer) {
  std::string name;
  // Only the first 127 bytes count; each control byte, blank, DEL, '/', '\\', '#' and quote
  // becomes '_', so "My Printer #2" gives "My_Printer__2". Bytes above 0x7F stay as they are.
  for (unsigned char c : printer.substr(0, 127))
    name += (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == '#' || c == '"' || c == '\'') ? '_'
                                                                                                 : static_cast<char>(c);
  // An empty printer name gives the queue "Vellora".
  return name.empty() ? "Vellora" : name;
}

// For port "PDFPORT1:" this gives "vellora:/PDFPORT1:".
std::string cupsDeviceUri(const std::string& port) { return "vellora:/" + port; }

bool createCupsQueue(const std::string& printer, const std::string& port, const std::string& ppdPath,
                     Reporter& reporter) {
  const std::string queue = cupsQueueName(printer);
  std::string output;
  // -D keeps the untouched printer name as the description; -E enables the queue and makes it
  // accept jobs.
  int code = runTool({"lpadmin", "-p", queue, "-v", cupsDeviceUri(port), "-P", ppdPath, "-D", printer, "-E"}, &output);
  if (code != 0) {
    reporter.reportFailure("lpadmin could not create the CUPS queue [" + queue + "]",
                           output.empty() ? "exit status " + std::to_string(code) : output);
    return false;
  }
  reporter.log(kLevelNote, "CUPS queue [" + queue + "] created for " + cupsDeviceUri(port));
  return true;
}

bool removeCupsQueue(const std::string& printer, Reporter& reporter) {
  const std::string queue = cupsQueueName(printer);
  std::string output;
  int code = runTool({"lpadmin", "-x", queue}, &output);
  if (code != 0) {
    // A queue that cannot be removed does not stop the uninstall: it is only a note.
    reporter.log(kLevelNote, "lpadmin could not remove the CUPS queue [" + queue + "]: " + output);
    return false;
  }
  reporter.log(kLevelNote, "CUPS queue [" + queue + "] removed");
  return true;
}

}  // namespace vellora::installer
