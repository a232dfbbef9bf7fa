// Input for the driver benchmark, from Cairo (a real producer): a long
// text-only document and one with a large photo on every page.
//
//   bench_driver_inputs text PAGES OUT.pdf
//   bench_driver_inputs photos PAGES OUT.pdf
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/driver/producers.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_driver_inputs text|photos PAGES OUT.pdf\n");
    return 2;
  }
  const std::string kind = argv[1];
  vellora::testing::CairoDocument doc;
  doc.pages = std::atoi(argv[2]);
  doc.textLines = 50;
  if (kind == "photos") {
    // 2400 x 1600 pixels on 5 x 3.3 inches: 480 pixels per inch.
    doc.textLines = 10;
    doc.imagePixelsWide = 2400;
    doc.imagePixelsHigh = 1600;
  } else if (kind != "text") {
    std::fprintf(stderr, "unknown kind %s\n", argv[1]);
    return 2;
  }
  doc.textTop = 60;
  return vellora::testing::makeCairoPdf(argv[3], doc) ? 0 : 1;
}
