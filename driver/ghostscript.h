// Ghostscript's pdfwrite device as the driver uses it: PostScript into PDF,
// and PDF through it again when its images must be resampled. It always runs
// with -dSAFER, -dBATCH and -dNOPAUSE, from an argument vector (no shell),
// and within a time limit, since the input comes from outside and
// PostScript can loop for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::driver {

struct PdfWriteSettings {
  uint32_t resolutionDpi = 1400;  // for what must be rasterised
  uint32_t imageDpi = 96;         // images above this are downsampled to it
  uint32_t jpegQuality = 75;      // 0: lossless (Flate); else DCT at this quality
  int timeLimitSeconds = 600;
};

// The argument vector (without the program) that converts `input` into
// `output`. Exposed so tests can see that the safety options are always there.
std::vector<std::string> pdfWriteArguments(const std::string& input, const std::string& output,
                                           const PdfWriteSettings& settings);

// Runs Ghostscript; false with `error` (the reason, with the end of
// Ghostscript's own message) when it failed, could not start, or ran past
// the time limit (it is then killed). `tempPrefix` names where its message
// file goes.
bool runPdfWrite(const std::string& input, const std::string& output, const PdfWriteSettings& settings,
                 const std::string& tempPrefix, std::string* error);

// Ghostscript's executable: $VELLORA_GS when set, else "gs" on $PATH.
std::string ghostscriptProgram();

}  // namespace vellora::driver
