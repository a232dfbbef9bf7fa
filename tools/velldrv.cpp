// velldrv: the driver stand-in as a program.
//
//   velldrv IN OUT [--printer NAME] [--time-limit SECONDS]
//
// IN is a PDF of any producer or PostScript (told by content); "-" reads
// standard input, and an OUT of "-" writes standard output. The printer key
// of NAME (default: the installed printer) gives quality, watermark and
// stationery. Exit status 0 on success, 1 when the input could not be
// converted (nothing is written at OUT), 2 for a bad command line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "settings/registry_layout.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velldrv IN OUT [--printer NAME] [--time-limit SECONDS]\n"
               "  IN   PDF or PostScript file, or - for standard input\n"
               "  OUT  the product-form PDF, or - for standard output\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string printer = vellora::settings::kDefaultPrinterName;
  int timeLimit = -1;
  std::string paths[2];
  int pathCount = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--printer" || arg == "--time-limit") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--printer") {
        printer = value;
      } else {
        char* end = nullptr;
        long seconds = std::strtol(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || seconds <= 0 || seconds > 86400) return usage();
        timeLimit = static_cast<int>(seconds);
      }
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      return usage();
    } else if (pathCount < 2) {
      paths[pathCount++] = arg;
    } else {
      return usage();
    }
  }
  if (pathCount != 2) return usage();

  vellora::driver::DriverOptions options = vellora::driver::readDriverOptions(printer);
  if (timeLimit > 0) options.timeLimitSeconds = timeLimit;
  vellora::driver::ConversionReport report;
  const bool ok = vellora::driver::convertToProductForm(paths[0], paths[1], options, &report);
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "velldrv: warning: %s\n", warning.c_str());
  if (!ok) {
    std::fprintf(stderr, "velldrv: error: %s\n", report.error.c_str());
    return 1;
  }
  return 0;
}
