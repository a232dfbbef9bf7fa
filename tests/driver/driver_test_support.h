// What the driver's tests share: a private machine root with a printer key,
// running velldrv, and the peers that judge its output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace vellora::testing {

inline constexpr char kTestPrinter[] = "Test Printer";

class DriverTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  std::string file(const std::string& name) const { return root_.file(name); }
  // Printer-key values of kTestPrinter.
  void setText(const std::string& name, const std::string& value);
  void setNumber(const std::string& name, uint32_t value);
  // velldrv IN OUT --printer kTestPrinter [extra...]; its exit status.
  int runDriver(const std::string& in, const std::string& out, std::string* err = nullptr,
                const std::vector<std::string>& extra = {});
  // Files velldrv left in its temporary folder (there should be none).
  std::vector<std::string> leftoverTemporaries() const;

  TempRoot root_;
  std::string tmpDir_;
  std::string previousTmp_;
  bool hadTmp_ = false;
};

// qpdf --show-npages, or -1.
int pageCountOf(const std::string& path);
// pdftotext of one page (0: all) with all white space removed, so diagonal
// text read letter by letter still compares.
std::string compactText(const std::string& path, int page = 0);
// pdftotext -layout of the whole file with runs of white space made single.
std::string normalisedText(const std::string& path);

// Every check of the product's form and of the system's readers: the form
// checker, the engine's own load, qpdf --check, the encrypted-file writer and
// the renderer (through vellpdf), and the page count.
void expectProductForm(const std::string& path, int pages);

}  // namespace vellora::testing
