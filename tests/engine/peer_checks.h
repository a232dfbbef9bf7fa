// Judging written files with real readers: qpdf --check, pdfinfo, mutool
// and pdftotext, plus a reload in PdfEngine.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/pdf_engine.h"
#include "tests/support/temp_root.h"

namespace vellora::testing {

// The "Page N" headings pdftotext finds, in order.
inline std::vector<int> pageHeadings(const std::string& path) {
  std::string text;
  runProgram({"pdftotext", "-layout", path, "-"}, &text);
  std::vector<int> headings;
  const std::regex heading("Page ([0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), heading); it != std::sregex_iterator(); ++it)
    headings.push_back(std::stoi((*it)[1].str()));
  return headings;
}

// Every peer accepts the file, counts `pages` pages, and the text comes in `order`.
inline void expectPeersAgree(const std::string& path, const std::vector<int>& order) {
  std::string out;
  std::string err;
  EXPECT_EQ(runProgram({"qpdf", "--check", path}, &out, &err), 0) << out << err;
  EXPECT_EQ(err, "") << "qpdf warned";
  runProgram({"pdfinfo", path}, &out);
  EXPECT_NE(out.find("Pages:           " + std::to_string(order.size()) + "\n"), std::string::npos) << out;
  EXPECT_EQ(runProgram({"mutool", "info", path}, &out, &err), 0) << err;
  EXPECT_NE(out.find("Pages: " + std::to_string(order.size()) + "\n"), std::string::npos) << out;
  EXPECT_EQ(pageHeadings(path), order);
  PdfEngine reloaded;
  EXPECT_TRUE(reloaded.load(path));
  EXPECT_EQ(reloaded.pageCount(), static_cast<int32_t>(order.size()));
}

}  // namespace vellora::testing
