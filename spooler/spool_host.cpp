#include "spooler/spool_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/driver.h"
#include "platform/file_descriptor.h"
#include "platform/machine_root.h"
#include "platform/spooler.h"
#include "settings/registry_layout.h"
#include "spooler/port_feed.h"

namespace vellora::spooler {

namespace {

using namespace vellora::platform;

// The driver stage: what the application printed (PDF of any producer, or
// PostScript) becomes the product's form with the printer's quality,
// watermark and stationery. Returns the converted bytes as an open
// descriptor of a file already unlinked, so nothing is left behind whatever
// happens to the job; invalid with `error` when the input cannot be printed.
UniqueFd driverStage(const std::string& file, const std::string& printerName, std::string& error) {
  std::string folder = tempDirectory() + "vellspool-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    error = std::string("cannot create a temporary folder: ") + std::strerror(errno);
    return UniqueFd();
  }
  const std::string converted = folder + "/job.pdf";
  driver::ConversionReport report;
  const bool ok =
      driver::convertToProductForm(file, converted, driver::readDriverOptions(printerName), &report);
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "vellspool: driver: %s\n", warning.c_str());
  UniqueFd fd(ok ? ::open(converted.c_str(), O_RDONLY | O_CLOEXEC) : -1);
  if (!ok)
    error = file + ": " + report.error;
  else if (!fd)
    error = "cannot open " + converted + ": " + std::strerror(errno);
  ::unlink(converted.c_str());
  ::rmdir(folder.c_str());
  return fd;
}

// Is the job still wanted? False once it is being deleted or gone.
bool jobWanted(const PrinterHandle& printer, DWORD jobId) {
  JobInfo job;
  if (!getJob(printer, jobId, 1, job)) return false;
  return (job.status & kJobStatusDeleting) == 0;
}

}  // namespace

bool printFile(const PrintRequest& request, PrintResult& result) {
  result = PrintResult{};
  std::string printerName = request.printerName.empty() ? settings::kDefaultPrinterName : request.printerName;
  PrinterHandle printer;
  PrinterInfo info;
  if (!openPrinter(printerName, printer) || !getPrinter(printer, 2, info)) {
    result.error = "no printer \"" + printerName + "\" (run vellspool setup)";
    return false;
  }
  UniqueFd data = request.convertedData >= 0 ? UniqueFd(::fcntl(request.convertedData, F_DUPFD_CLOEXEC, 0))
                                             : driverStage(request.file, printerName, result.error);
  if (!data) {
    if (result.error.empty())
      result.error = std::string("cannot take the job's data: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  fstat(data.get(), &st);

  std::string monitorName, loadError;
  const MonitorLibrary* monitor = findMonitorForPort(info.portName, &monitorName, &loadError);
  if (!monitor) {
    result.error = loadError;
    return false;
  }
  JobSubmission submission;
  submission.document = request.title;
  submission.userName = request.owner;
  submission.size = static_cast<uint64_t>(st.st_size);
  DWORD jobId = 0;
  if (!addJob(printer, submission, &jobId)) {
    result.error = "cannot queue the job (error " + std::to_string(lastError()) + ")";
    return false;
  }
  result.jobId = jobId;
  setJobStatus(printer, jobId, kJobStatusPrinting, kJobStatusSpooling);
  if (request.onQueued) request.onQueued(jobId);

  HANDLE port = nullptr;
  if (!monitor->openPort(info.portName, &port)) {
    result.error = "OpenPort " + info.portName + " failed";
    removeJob(printer, jobId);
    return false;
  }
  bool started = monitor->startDocPort(port, printerName, jobId, request.hasTitle ? &request.title : nullptr);
  // What the monitor announced (the output file), to tell a reason given
  // later from it.
  JobInfo job;
  std::string announced;
  if (getJob(printer, jobId, 1, job)) announced = job.statusText;
  bool failed = !started;
  if (started) {
    // A cancelled job stops the data; asked a few times a second, not per block.
    FeedResult fed = feedPort(*monitor, port, data.get(), submission.size, request.blockSize,
                              [&] { return jobWanted(printer, jobId); });
    if (fed.writeFailed) {
      // The port could not take the data: the job is in error, so the
      // monitor does not report it as printed.
      result.writeFailed = true;
      setJobStatus(printer, jobId, kJobStatusError, 0);
      failed = true;
    } else if (fed.readFailed || fed.endedEarly) {
      // Part of the job is missing: it must not come out as a whole one.
      result.reason = "the job's data could not be read to its end (" + std::to_string(fed.bytes) + " of " +
                      std::to_string(submission.size) + " bytes)";
      setJobStatus(printer, jobId, kJobStatusError, 0);
      failed = true;
    }
    result.cancelled = fed.cancelled;
  }
  if (getJob(printer, jobId, 1, job)) {
    result.printed = !failed && !result.cancelled && (job.status & kJobStatusNotPrinted) == 0;
    if (job.status & kJobStatusDeleting) result.cancelled = true;
  } else {
    result.cancelled = true;
  }
  monitor->endDocPort(port);
  monitor->closePort(port);
  // The monitor's verdict: the file it kept, or why there is none (a file it
  // could not protect or name is decided only in EndDocPort).
  if (getJob(printer, jobId, 1, job)) {
    if (job.status & kJobStatusError) {
      result.printed = false;
      if (job.statusText != announced) result.reason = job.statusText;
    } else if (result.printed) {
      result.outputPath = job.statusText;
    }
  } else if (result.printed) {
    result.outputPath = announced;
  }
  removeJob(printer, jobId);
  return true;
}

}  // namespace vellora::spooler
