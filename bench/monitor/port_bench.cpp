// The port alone: one job's data from a file through the monitor into its
// output folder, as vellspool prints it after the driver stage (which is not
// timed here: it rewrites the document, and this measures the copy).
//
//   bench_port FILE [--blocks]
//
// The machine root is $VELLORA_ROOT, set up with `vellspool setup`. Without
// --blocks the host hands the file to the monitor (moved inside the kernel
// where the monitor can); with it every block goes through WritePort, as
// for data from a pipe. Prints the bytes taken; exit status 0 when the job
// printed.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/spooler.h"
#include "settings/registry_layout.h"
#include "spooler/port_feed.h"

using namespace vellora;
using namespace vellora::platform;

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--blocks") != 0) || argc > 3) {
    std::fprintf(stderr, "usage: bench_port FILE [--blocks]\n");
    return 2;
  }
  const bool blocks = argc == 3;
  UniqueFd data(::open(argv[1], O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!data || fstat(data.get(), &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  PrinterHandle printer;
  PrinterInfo info;
  if (!openPrinter(settings::kDefaultPrinterName, printer) || !getPrinter(printer, 2, info)) {
    std::fprintf(stderr, "bench_port: no printer (run vellspool setup)\n");
    return 1;
  }
  std::string error;
  const MonitorLibrary* monitor = findMonitorForPort(info.portName, nullptr, &error);
  if (!monitor) {
    std::fprintf(stderr, "bench_port: %s\n", error.c_str());
    return 1;
  }
  JobSubmission submission;
  submission.document = "Bench - port.bin";
  submission.size = static_cast<uint64_t>(st.st_size);
  DWORD jobId = 0;
  if (!addJob(printer, submission, &jobId)) return 1;
  setJobStatus(printer, jobId, kJobStatusPrinting, kJobStatusSpooling);
  HANDLE port = nullptr;
  if (!monitor->openPort(info.portName, &port)) return 1;
  bool ok = monitor->startDocPort(port, settings::kDefaultPrinterName, jobId, &submission.document);
  uint64_t bytes = 0;
  if (ok && blocks) {
    // Through a pipe the host cannot hand the file over: WritePort it is.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    pid_t child = fork();
    if (child == 0) {
      readEnd.reset();
      char buffer[1 << 16];
      for (ssize_t n; (n = ::read(data.get(), buffer, sizeof buffer)) > 0;)
        if (!writeAll(writeEnd.get(), buffer, static_cast<size_t>(n))) _exit(1);
      _exit(0);
    }
    writeEnd.reset();
    spooler::FeedResult fed = spooler::feedPort(*monitor, port, readEnd.get(), submission.size, 1 << 20, {});
    bytes = fed.bytes;
    ok = !fed.writeFailed && !fed.readFailed && !fed.endedEarly;
  } else if (ok) {
    spooler::FeedResult fed = spooler::feedPort(*monitor, port, data.get(), submission.size, 1 << 20, {});
    bytes = fed.bytes;
    ok = !fed.writeFailed && !fed.readFailed && !fed.endedEarly;
  }
  monitor->endDocPort(port);
  monitor->closePort(port);
  removeJob(printer, jobId);
  std::printf("%llu bytes\n", static_cast<unsigned long long>(bytes));
  return ok ? 0 : 1;
}
