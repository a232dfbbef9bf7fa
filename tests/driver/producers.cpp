/*
 * Makes test input files with real producers. makeCairoPdf draws each page in a fixed order: an
 * optional colour fill, then a synthetic photo from makePhoto, then black text lines from
 * cairoLineText, with an optional link on page 1's second line. Tests call cairoLineText
 * themselves to predict the text, e.g. "Page 2". makeGroffOutput writes a man source, runs groff
 * and saves its standard output. ghostscriptPdf runs pdfwrite. haveProgram searches PATH so tests
 * can skip when a tool is absent.
 */
#include "tests/driver/producers.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/temp_root.h"

namespace vellora::testing {

namespace {

// A photo stand-in: smooth colour fields with fine noise, so JPEG and
// downsampling both have something to do.
cairo_surface_t* makePhoto(int width, int height, int seed) {
  // RGB24 keeps each pixel in a 32-bit word with red in bits 16 to 23, which is why rows are
  // written as uint32_t.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // Cairo requires a flush before writing its pixel data directly, and mark_dirty afterwards.
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // The page number seeds the state, so each page's photo differs yet repeats across runs.
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // The low 5 bits give noise from -16 to 15.
      const int noise = static_cast<int>(state & 31) - 16;
      auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      // Red ramps across the image and green ramps down it. For width 2400 and x 1200, red is 127
      // before noise. clamp keeps each channel in 0..255.
      const uint32_t r = clamp(x * 255 / width + noise);
      const uint32_t g = clamp(y * 255 / height + noise);
      const uint32_t b = clamp(((x + y + seed * 37) % 256) + noise);
      row[x] = (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

}  // namespace

std::string cairoLineText(int page, int line) {
  if (line == 0) return "Page " + std::to_string(page);
  return "Line " + std::to_string(line) + " of page " + std::to_string(page) +
         ": the quick brown fox jumps over the lazy dog";
}

bool makeCairoPdf(const std::string& path, const CairoDocument& document) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), document.width, document.height);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Liberation Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (int page = 1; page <= document.pages; ++page) {
    // A negative red means no fill. green and blue matter only when red is 0 or more.
    if (document.red >= 0) {
      cairo_set_source_rgb(cr, document.red, document.green, document.blue);
      cairo_paint(cr);
    }
    if (document.imagePixelsWide > 0) {
      cairo_surface_t* photo = makePhoto(document.imagePixelsWide, document.imagePixelsHigh, page);
      cairo_save(cr);
      cairo_translate(cr, 72, 400);
      // Maps pixels onto the drawn size. 2400 pixels over 360 pt (5 inches) gives 480 pixels per
      // inch.
      cairo_scale(cr, document.imageWidthPt / document.imagePixelsWide,
                  document.imageHeightPt / document.imagePixelsHigh);
      cairo_set_source_surface(cr, photo, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(photo);
    }
    // The colour is reset to black each page because the fill and the photo changed the source.
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int line = 0; line < document.textLines; ++line) {
      const std::string text = cairoLineText(page, line);
      if (page == 1 && line == 1 && !document.linkUri.empty()) {
        const std::string attributes = "uri='" + document.linkUri + "'";
        cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
      }
      cairo_move_to(cr, 72, document.textTop + line * 14);
      cairo_show_text(cr, text.c_str());
      if (page == 1 && line == 1 && !document.linkUri.empty()) cairo_tag_end(cr, CAIRO_TAG_LINK);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes out the file, so any write error shows up in the status read next.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

bool makeGroffOutput(const std::string& path, bool pdf, int pages) {
  if (!haveProgram("groff")) return false;
  std::string source = path + ".man";
  std::string man = ".TH VELLTEST 1\n.SH NAME\nvelltest \\- a page made by groff\n.SH DESCRIPTION\n";
  for (int page = 1; page <= pages; ++page) {
    // Each page after the first starts with a break.
    if (page > 1) man += ".bp\n";
    man += "Groff page " + std::to_string(page) + " says hello. See https://example.org/groff for more.\n";
  }
  if (!writeFile(source, man)) return false;
  std::string out;
  int status = runProgram({"groff", "-man", pdf ? "-Tpdf" : "-Tps", source}, &out);
  // The source is removed whether or not groff succeeded.
  unlink(source.c_str());
  return status == 0 && !out.empty() && writeFile(path, out);
}

bool ghostscriptPdf(const std::string& input, const std::string& output) {
  return runProgram({"gs", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=pdfwrite",
                     "-sOutputFile=" + output, "-f", input}) == 0;
}

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Falls back to the usual folders when PATH is unset.
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The `<=` test lets the last segment be tried. "/a:/b" checks /a/name and then /b/name, after
  // which start passes the length and the loop ends.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace vellora::testing
