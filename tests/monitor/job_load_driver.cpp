// One user's share of the load test, run as that user: `ports` threads,
// one per printer "Printer <p>", each printing `jobs` jobs through the real
// host code (spooler::printFile, which loads the monitor). The job's data
// comes from loadJobData; the input files go to `work`. Exit 0 when every
// job printed; each failure is one line on standard error.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spooler/spool_host.h"
#include "tests/monitor/job_safety_support.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: job_load_driver WORK PORTS JOBS TAG\n");
    return 2;
  }
  const std::string work = argv[1], tag = argv[4];
  const int ports = std::atoi(argv[2]), jobs = std::atoi(argv[3]);
  std::mutex mutex;
  int failures = 0;
  std::vector<std::thread> threads;
  for (int p = 1; p <= ports; ++p) {
    threads.emplace_back([&, p] {
      for (int j = 0; j < jobs; ++j) {
        std::string name = tag + "p" + std::to_string(p) + "j" + std::to_string(j);
        vellora::spooler::PrintRequest request;
        request.file = work + "/" + name + ".in";
        request.printerName = "Printer " + std::to_string(p);
        request.title = "Load - " + name + ".doc";
        request.blockSize = 16 * 1024;
        vellora::testing::writeFile(request.file, vellora::testing::loadJobData(tag, p, j));
        vellora::spooler::PrintResult result;
        bool ran = vellora::spooler::printFile(request, result);
        if (!ran || !result.printed) {
          std::lock_guard<std::mutex> lock(mutex);
          ++failures;
          std::fprintf(stderr, "%s: %s%s\n", name.c_str(), result.error.c_str(), result.reason.c_str());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return failures == 0 ? 0 : 1;
}
