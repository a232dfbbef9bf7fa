// Fuzz target: the driver's handling of outside input in-process: the
// watermark fragment (as stored by anyone who can write the printer key) and
// a PDF of any producer through libqpdf into the product's form, with the
// watermark drawn over its pages. The first byte chooses which.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "driver/product_form.h"
#include "driver/watermark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora::driver;
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    if (data[0] & 1) {
      WatermarkFragment parsed;
      parseWatermarkFragment(bytes, parsed);
      watermarkTextForDrawing(parsed.text);
      return 0;
    }
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("fuzz", bytes.data(), bytes.size());
    if (QPDFPageDocumentHelper(pdf).getAllPages().size() > 200) return 0;
    QPDFPageDocumentHelper(pdf).pushInheritedAttributesToPage();
    writeLinkTargetsAsHex(pdf);
    documentHasImages(pdf);
    PageOverlays overlays;
    std::string problem;
    makeWatermarkForm(pdf, "0 Tr 0.9 g .7071 .7071 -.7071 .7071 281 297 cm BT (COPY)Tj ET", "Arial", 35,
                      overlays.watermark, &problem);
    applyOverlays(pdf, overlays);
    FILE* sink = std::fopen("/dev/null", "wb");
    if (sink == nullptr) return 0;
    writeProductForm(pdf, "fuzz output", sink);
    std::fclose(sink);
  } catch (const std::exception&) {
    // libqpdf reports damage it cannot repair by throwing; the driver
    // catches it at its boundary the same way.
  }
  return 0;
}
