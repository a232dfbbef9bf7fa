// The cross-reference reader on crafted chains of sections: its work must
// stay bounded however the sections are laid out.
#include <gtest/gtest.h>

#include <string>

#include "engine/log_error.h"
#include "engine/object_reader_handler.h"
#include "engine/own_file_marker.h"
#include "engine/pdf_document.h"

namespace vellora {
namespace {

// A one-page document whose table is followed by `extraSections` empty
// sections, each naming the one before it with /Prev. As in a file updated
// again and again, each section is followed by startxref and %%EOF, unless
// `eofAtEndOnly`; before the last %%EOF stand `padding` bytes of comment.
std::string chainedSections(int extraSections, bool eofAtEndOnly = false, std::size_t padding = 0) {
  std::string pdf = std::string("%PDF-1.4\n% ") + kOwnFileMarker + "\n";
  std::vector<std::size_t> offsets;
  for (const char* body : {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                           "<< /Length 0 >>\nstream\n\nendstream"}) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  std::size_t previous = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\n";
  for (int k = 0; k < extraSections; ++k) {
    if (!eofAtEndOnly) pdf += "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
    const std::size_t section = pdf.size();
    pdf += "xref\n0 0\ntrailer\n<< /Size 5 /Prev " + std::to_string(previous) + " >>\n";
    previous = section;
  }
  pdf += "%" + std::string(padding, 'x') + "\n";
  pdf += "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
  return pdf;
}

struct Read {
  bool valid = false;
  std::string log;
};

Read readDocument(const std::string& bytes) {
  ObjectReaderHandler handler;
  CapturedDiagnostics diagnostics;
  PdfDocument document(bytes.c_str(), static_cast<int32_t>(bytes.size()), &handler);
  return {document.isValid(), diagnostics.take()};
}

TEST(CrossReferenceBounds, ChainsOfSections) {
  struct Case {
    const char* name;
    int sections;
    bool eofAtEndOnly;
    std::size_t padding;
    bool valid;
    const char* message;
  } cases[] = {
      {"a few updates", 3, false, 0, true, ""},
      {"many updates", 4000, false, 0, true, ""},
      {"more sections than any real file has", 5000, false, 0, false,
       "Error: Too many cross-reference sections\n"},
      // Each trailer would be searched to the one end of file: work that
      // grows with the square of the file's size.
      {"an end of file far behind the trailers", 3, true, 70 * 1024, false, "Error: EOF not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = readDocument(chainedSections(c.sections, c.eofAtEndOnly, c.padding));
    EXPECT_EQ(read.valid, c.valid) << read.log;
    if (!c.valid) {
      EXPECT_NE(read.log.find(c.message), std::string::npos) << read.log;
    }
  }
}

}  // namespace
}  // namespace vellora
