// Fuzz target: the content interpreter. The input is the content stream of
// a one-page document of the product's form (with base-14 and other fonts);
// the page is drawn as the editor draws it, through the GDI device into a
// page bitmap, so the operators, the text placement and the GDI layer
// (fonts of any size, paths, coordinates far off the page) all see it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/log_error.h"
#include "engine/own_file_marker.h"
#include "render/page_raster.h"

namespace {

// The page around the content: catalog, pages, page, three fonts, then the
// content stream as the last object, with its exact /Length.
std::string documentAround(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  std::string bodies[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R /F2 5 0 R "
      "/F3 6 0 R >> >> /Contents 7 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Verdana-BoldItalic >>",
      "<< /Length " + std::to_string(size) + " >>\nstream\n" + content + "\nendstream",
  };
  std::string pdf = std::string("%PDF-1.4\n% ") + vellora::kOwnFileMarker + "\n";
  std::string table = "xref\n0 8\n0000000000 65535 f \n";
  int number = 1;
  for (const std::string& body : bodies) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    table += entry;
    pdf += std::to_string(number++) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t start = pdf.size();
  return pdf + table + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) +
         "\n%%EOF\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Keep the fuzzer's output readable: the engine's diagnostics go nowhere.
  static vellora::DiscardedDiagnostics quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  const std::string pdf = documentAround(data, size);
  PdfEngine engine(pageRendererFactory());
  if (!engine.loadImage(pdf.data(), pdf.size())) return 0;
  // 96 dpi at zoom 1: a 268 × 268 bitmap. The same page twice, as a view
  // draws a page again after its cache entry was reused.
  PagePainter painter(pageRendererOf(engine), 96, 96, 1, 1);
  painter.paint(0);
  painter.cache().clear();
  painter.paint(0);
  return 0;
}
