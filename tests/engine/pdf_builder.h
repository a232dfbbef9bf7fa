// Small hand-made PDFs for reader and writer tests: object bodies in, a
// file with a correct table out. Objects are numbered from 1 in order.
#pragma once

#include <string>
#include <vector>

#include "engine/own_file_marker.h"

namespace vellora::testing {

struct BuiltPdf {
  std::string bytes;
  std::vector<std::size_t> offsets;  // index k: offset of object k + 1
};

inline BuiltPdf buildPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "") {
  BuiltPdf pdf;
  pdf.bytes = std::string("%PDF-1.3\n% test ") + kOwnFileMarker + "\n";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    pdf.offsets.push_back(pdf.bytes.size());
    pdf.bytes += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t table = pdf.bytes.size();
  pdf.bytes += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t offset : pdf.offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf.bytes += entry;
  }
  pdf.bytes += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailerExtra +
               " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return pdf;
}

// A document of `pages` pages: catalog 1, root 2, page k at 3 + 2k with its
// content stream at 4 + 2k showing "Page k+1".
inline std::vector<std::string> simpleDocument(int pages) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int k = 0; k < pages; ++k) {
    const int page = 3 + 2 * k;
    kids += std::to_string(page) + " 0 R\n";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                     " 0 R >>");
    const std::string content = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(k + 1) + ") Tj ET";
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  bodies[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
  return bodies;
}

}  // namespace vellora::testing
