// The built-in spooler's print path: a file (PDF or PostScript) goes through
// the driver stage into the product's form, becomes a job of a printer and
// is driven through the port monitor of the printer's port (OpenPort,
// StartDocPort, WritePort in blocks, EndDocPort, ClosePort). A harness that
// runs the monitor outside any other host, usable by hand (`vellspool`).
//
// The monitor tells the host about the job through the job's record: its
// status text names the output file while the job runs; a job that did not
// print ends with the error bit set and the reason as its status text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vellora::spooler {

struct PrintRequest {
  std::string file;         // what the application printed
  std::string printerName;  // empty: the default printer (settings::kDefaultPrinterName)
  std::string title;        // the document title (DOC_INFO_1 pDocName)
  bool hasTitle = true;
  size_t blockSize = 1024 * 1024;  // where the data go through WritePort
  // For a host running as root on a user's behalf (the CUPS backend): the
  // job's owner, who then owns its record; empty: the calling user.
  std::string owner;
  // The job's data already in the product's form (an open descriptor,
  // borrowed, read from its current offset): the host ran the driver stage
  // itself, as the owner. -1: `file` goes through the driver stage here.
  int convertedData = -1;
  // Called once the job is queued and printing, with its id (so a host can
  // cancel it from elsewhere).
  std::function<void(uint32_t jobId)> onQueued;
};

struct PrintResult {
  uint32_t jobId = 0;
  bool printed = false;      // the monitor took every byte and the job was still good at the end
  bool cancelled = false;    // cancelled (by the user, the monitor or `vellspool cancel`)
  bool writeFailed = false;  // WritePort returned FALSE (the port could not take the data)
  std::string outputPath;    // where the monitor put the file (printed jobs), when it said so
  std::string reason;        // why the job did not print, when the monitor said so
  std::string error;         // why the job could not be started
};

// False (with `error`) when the job could not be queued or the monitor not
// loaded; true when the job went through the monitor, whatever its outcome.
bool printFile(const PrintRequest& request, PrintResult& result);

}  // namespace vellora::spooler
