// The driver stand-in: turns what an application printed (a PDF of any
// producer, or PostScript) into the product's PDF form, with the print
// quality, watermark and stationery of the printer it prints for.
//
// This is the entry point a spooler host calls in-process for its driver
// stage; `velldrv` is the same thing as a command-line program. Nothing here
// throws: the results are flags, and the reasons are texts in the report.
//
// The product's form, which the engine and the encrypted-file writer rely on:
// one revision, not encrypted, one classic cross-reference table with one
// subsection from object 0, the catalog as object 1, every "n 0 obj" at the
// start of a line, stream data on the line after a line that is exactly
// "stream", the own-file marker within the first 200 bytes, and link targets
// as hexadecimal strings after "/URI ".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::platform {
class Registry;
}

namespace vellora::driver {

// What the driver honours, read from the printer key (see readDriverOptions).
struct DriverOptions {
  // Resolution for whatever must be rasterised (resIndex: 96, 300, 600, 1400).
  uint32_t resolutionDpi = 1400;
  // Images above this resolution are downsampled to it.
  uint32_t imageDpi = 96;
  // 0: images stay lossless (Flate); otherwise JPEG (DCT) at this quality.
  uint32_t jpegQuality = 75;

  // The watermark fragment as stored (empty: none), its face and size.
  std::string watermark;
  std::string watermarkFontName;
  uint32_t watermarkFontSize = 35;

  // Stationery: the template's first page under (or over) every page.
  bool templateEnabled = false;
  bool templateOnTop = false;
  std::string templateStored;  // the stored name, for messages
  std::string templatePath;    // where it is on this machine; empty when the stored name is unusable

  // Ghostscript, which runs outside input, must end within this time.
  int timeLimitSeconds = 600;
};

// The printer key's values of `printerName` as the caller sees them (the
// caller's own layer over the machine's values), with the stored defaults
// for absent values. A key that cannot be read gives the defaults.
// `registry` null: the machine's store.
DriverOptions readDriverOptions(const std::string& printerName, platform::Registry* registry = nullptr);

// resIndex as a resolution: 0 = 96, 1 = 300, 2 = 600, anything else 1400.
uint32_t resolutionForResIndex(uint32_t resIndex);

// Where a stored template name lives: on the NT family relative to the
// system directory ("pdfWatermark\name.pdf"), on 95/98 a full path; both
// separators are accepted. Empty when the name is empty or would leave the
// template folder (a relative name with ".." in it).
std::string resolveTemplatePath(const std::string& stored);

// How a conversion went. `warnings` holds what the job went on without
// (a damaged template, an unusable watermark, repairs of a damaged input).
struct ConversionReport {
  std::string error;  // why it failed; empty on success
  std::vector<std::string> warnings;
  int pages = 0;
  bool fromPostScript = false;
  bool imagesProcessed = false;  // images went through the resampling pass
};

// Converts `inPath` ("-": standard input) into the product's form at
// `outPath` ("-": standard output). The output is written under a temporary
// name beside it and renamed only on success, so a failure leaves nothing
// at `outPath`. The input's kind is told by its content, not its name.
bool convertToProductForm(const std::string& inPath, const std::string& outPath, const DriverOptions& options,
                          ConversionReport* report = nullptr);

}  // namespace vellora::driver
