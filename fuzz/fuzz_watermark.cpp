// Fuzz target: the watermark fragment as the printer key stores it, read
// back by the options sheet. Any stored text reads without a fault; a
// fragment built from a text reads back as that text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/watermark_fragment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellora;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const WatermarkFields stored = readWatermarkFragment(text);
  if (stored.grey < 0 || stored.grey > 100) std::abort();
  (void)unescapePdfStringText(text);

  // The input as what a person typed: Windows-1252 round trip first, since
  // characters it lacks become '?'.
  const std::string typed = windows1252ToUtf8(utf8ToWindows1252(text.substr(0, text.find('\0'))));
  if (typed.empty()) return 0;
  const std::string fragment = buildWatermarkFragment(typed, kWatermarkFill, 90, 100.0);
  const WatermarkFields back = readWatermarkFragment(fragment);
  if (back.text != typed || back.mode != kWatermarkFill || back.grey != 90) std::abort();
  return 0;
}
