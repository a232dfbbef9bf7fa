// The General page's logic: how the monitor names the output file (port key)
// and the print quality the driver uses (printer key).
#pragma once

#include <cstdint>
#include <string>

#include "options/options_target.h"

namespace vellora::options {

class GeneralPage {
 public:
  // One member per control; list indexes are -1 when nothing is selected.
  struct Values {
    int saveAction = 3;  // SaveFilenameAction, strings 18..22
    std::string directory;
    std::string filename;
    int printerRes = 3;  // resIndex
    int imageRes = 0;    // index into kResolutions
    int jpeg = 1;        // 0 High, 1 Medium, 2 Low, 3 No JPEG
  };
  struct Enabled {
    bool directory = false;
    bool filename = false;
  };

  // The texts of both resolution lists.
  static constexpr const char* kResolutions[4] = {"96", "300", "600", "1400"};

  explicit GeneralPage(OptionsTarget target) : target_(std::move(target)) {}

  // Reads the stored values (the page's dialog is being created).
  const Values& open();
  const Values& values() const { return values_; }

  // Stores `shown` (what the controls hold). A list without a selection keeps
  // the value read when the page opened, except JPEG quality, which stores 0.
  void store(const Values& shown);

  static Enabled enabledFor(int saveAction);
  // The printer resolution is hidden on Windows 95 and 98.
  static bool printerResolutionShown();
  static int jpegIndexFor(int32_t stored);
  static uint32_t jpegValueFor(int index);
  // The first item that begins with the decimal number, else "96".
  static int imageResIndexFor(uint32_t dpi);
  // One trailing '\' or '/' removed ("/" itself stays).
  static std::string trimDirectory(std::string directory);

 private:
  OptionsTarget target_;
  Values values_;
};

}  // namespace vellora::options
