// Hand-made pages for renderer tests: content streams in, a file of the
// product's form out (own-file marker, one classic cross-reference table),
// with a standard set of base-14 and TrueType-style fonts.
#pragma once

#include <string>
#include <vector>

namespace vellora::testing {

// Resource names and base fonts of the fonts every test page offers.
//   F1 Helvetica, F2 Helvetica-Bold, F3 Times-Roman, F4 Courier,
//   F5 Arial,Bold, F6 Times-Italic, F7 Symbol, F8 ABCDEF+Verdana-BoldItalic
struct TestFont {
  std::string resource;
  std::string baseFont;
};
const std::vector<TestFont>& testFonts();

struct TestPage {
  std::vector<std::string> contents;  // one content stream each; one gives /Contents n 0 R
  bool flate = false;                 // compress the streams
  bool brokenFlate = false;           // declare /FlateDecode over bytes that are not
  double width = 612, height = 792;
  // The /Resources value as PDF text; empty: the test fonts. "-" leaves
  // /Resources out.
  std::string resources;
};

// `extraObjects` (bodies) follow the pages, numbered from
// firstExtraObject(pages) on; a page's /Resources may refer to them.
std::string makeTestPdf(const std::vector<TestPage>& pages, const std::vector<std::string>& extraObjects = {});
int firstExtraObject(const std::vector<TestPage>& pages);

}  // namespace vellora::testing
