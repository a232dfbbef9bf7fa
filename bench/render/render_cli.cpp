// The render subcommand as a program of its own, so the benchmark scripts
// can time it beside mutool and pdftoppm: `vellrender IN --page N ...` is
// `vellpdf render IN --page N ...`.
//
// One more mode for timing, like `mutool draw` without -o:
//   vellrender IN --in-memory [--zoom Z] [--dpi D]
// draws every page into the page cache (budget of one entry, so each page
// is drawn anew) and writes nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/pdf_engine.h"
#include "render/page_raster.h"
#include "render/render_command.h"

namespace {

int drawInMemory(int argc, char** argv) {
  const char* input = nullptr;
  double zoom = 1, dpi = 96;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--in-memory") == 0) continue;
    if (std::strcmp(argv[i], "--zoom") == 0 && i + 1 < argc) {
      zoom = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
      dpi = std::atof(argv[++i]);
    } else {
      input = argv[i];
    }
  }
  if (input == nullptr || !(zoom > 0) || !(dpi > 0)) {
    std::fprintf(stderr, "usage: vellrender IN --in-memory [--zoom Z] [--dpi D]\n");
    return 2;
  }
  vellora::PdfEngine engine(vellora::pageRendererFactory());
  if (!engine.load(input)) {
    std::fprintf(stderr, "vellrender: %s: cannot be read\n", input);
    return 1;
  }
  vellora::PagePainter painter(vellora::pageRendererOf(engine), dpi, dpi, zoom, 1);
  int drawn = 0;
  for (int i = 0; i < engine.pageCount(); ++i) drawn += painter.paint(i) != nullptr;
  return drawn == engine.pageCount() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--in-memory") == 0) return drawInMemory(argc, argv);
  }
  // runRenderCommand expects its own name first, as vellpdf passes it.
  char name[] = "render";
  if (argc > 0) argv[0] = name;
  return vellora::runRenderCommand(argc, argv);
}
