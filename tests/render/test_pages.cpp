#include "tests/render/test_pages.h"

#include <zlib.h>

#include <cstdio>

#include "engine/own_file_marker.h"

namespace vellora::testing {
namespace {

// Objects: 1 catalog, 2 page tree root, 3 … 2 + fonts the fonts, then per
// page its page object and its content streams, then the extra objects.
constexpr int kFirstFont = 3;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string deflate(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(),
            Z_BEST_SPEED);
  out.resize(size);
  return out;
}

int objectsOfPages(const std::vector<TestPage>& pages) {
  int n = 0;
  for (const TestPage& page : pages) n += 1 + static_cast<int>(page.contents.size());
  return n;
}

}  // namespace

const std::vector<TestFont>& testFonts() {
  static const std::vector<TestFont> fonts = {
      {"F1", "Helvetica"}, {"F2", "Helvetica-Bold"}, {"F3", "Times-Roman"},  {"F4", "Courier"},
      {"F5", "Arial,Bold"}, {"F6", "Times-Italic"},  {"F7", "Symbol"},       {"F8", "ABCDEF+Verdana-BoldItalic"},
  };
  return fonts;
}

int firstExtraObject(const std::vector<TestPage>& pages) {
  return kFirstFont + static_cast<int>(testFonts().size()) + objectsOfPages(pages);
}

std::string makeTestPdf(const std::vector<TestPage>& pages, const std::vector<std::string>& extraObjects) {
  const std::vector<TestFont>& fonts = testFonts();
  std::vector<std::string> bodies;
  bodies.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  bodies.push_back("");  // the root, once the page numbers are known
  for (const TestFont& font : fonts)
    bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /" + font.baseFont + " >>");

  std::string fontDictionary = "<< ";
  for (std::size_t i = 0; i < fonts.size(); ++i)
    fontDictionary += "/" + fonts[i].resource + " " + std::to_string(kFirstFont + static_cast<int>(i)) + " 0 R ";
  fontDictionary += ">>";

  std::string kids;
  for (const TestPage& page : pages) {
    const int pageObject = static_cast<int>(bodies.size()) + 1;
    kids += std::to_string(pageObject) + " 0 R\n";
    std::string contents;
    if (page.contents.size() == 1) {
      contents = std::to_string(pageObject + 1) + " 0 R";
    } else {
      contents = "[";
      for (std::size_t i = 0; i < page.contents.size(); ++i)
        contents += std::to_string(pageObject + 1 + static_cast<int>(i)) + " 0 R ";
      contents += "]";
    }
    std::string resources = page.resources.empty() ? "<< /Font " + fontDictionary + " >>" : page.resources;
    std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) + " " +
                             number(page.height) + "] ";
    if (resources != "-") dictionary += "/Resources " + resources + " ";
    dictionary += "/Contents " + contents + " >>";
    bodies.push_back(dictionary);
    for (const std::string& content : page.contents) {
      const std::string data = page.flate ? deflate(content) : content;
      const std::string filter = page.flate || page.brokenFlate ? " /Filter /FlateDecode" : "";
      bodies.push_back("<< /Length " + std::to_string(data.size()) + filter + " >>\nstream\n" + data +
                       "\nendstream");
    }
  }
  bodies[1] = "<< /Type /Pages /Count " + std::to_string(pages.size()) + " /Kids [" + kids + "] >>";
  for (const std::string& extra : extraObjects) bodies.push_back(extra);

  std::string pdf = std::string("%PDF-1.4\n% ") + kOwnFileMarker + " renderer test\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t table = pdf.size();
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return pdf;
}

}  // namespace vellora::testing
