// vellora: the CUPS backend of the Vellora queue (cups/backend_job.h).
//
//   vellora                                      lists the device for lpinfo -v
//   vellora JOB USER TITLE COPIES OPTIONS [FILE] prints one job (run by cupsd,
//                                                as root; DEVICE_URI names the port)
#include <cups/backend.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cups/backend_job.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 1) {
    std::fputs(vellora::cups::deviceListing().c_str(), stdout);
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  // SIGTERM (CUPS cancels the job) is taken by one thread, which may do
  // more than a signal handler could: end the driver stage, cancel the job.
  // Blocked before any other thread exists, so every thread inherits it.
  static sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
  static vellora::cups::JobCancel cancel;
  std::thread([] {
    int signal = 0;
    if (sigwait(&terminate, &signal) == 0) cancel.cancel();
  }).detach();

  vellora::cups::BackendJob job;
  job.cupsJobId = argv[1];
  job.userName = argv[2];
  job.title = argv[3];
  if (argc == 7) job.file = argv[6];
  const char* uri = std::getenv("DEVICE_URI");
  job.deviceUri = uri ? uri : argv[0];
  return vellora::cups::runJob(job, cancel);
}
