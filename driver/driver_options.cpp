// Reading the printer key for the driver, and where a stored template lives.
#include <string>

#include "driver/driver.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "settings/registry_layout.h"

namespace vellora::driver {

namespace {

namespace printer = settings::printer;
using platform::RegHive;
using platform::RegKey;

// The driver only reads: it opens the key with query access, as the
// monitors do, so it never creates a printer key or changes its list.
uint32_t readNumber(const RegKey& key, const char* name, uint32_t fallback) {
  uint32_t value = 0;
  if (!key.isOpen() || key.queryDword(name, value) != platform::kRegOk) return fallback;
  return value;
}

std::string readText(const RegKey& key, const char* name) {
  std::string text;
  if (!key.isOpen() || key.queryText(name, text) != platform::kRegOk) return {};
  // Longer than the original buffer: absent rather than a cut path.
  return text.size() <= settings::kMaxTextLength ? text : std::string();
}

}  // namespace

uint32_t resolutionForResIndex(uint32_t resIndex) {
  switch (resIndex) {
    case 0: return 96;
    case 1: return 300;
    case 2: return 600;
    default: return 1400;
  }
}

std::string resolveTemplatePath(const std::string& stored) {
  if (stored.empty()) return {};
  std::string name = stored;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  platform::WindowsVersion version;
  const bool ntFamily = !platform::windowsVersion(version) || version.isNtFamily();
  if (!ntFamily || name.front() == '/') {
    // 95/98 keep the full path (an NT name given as a full path is taken as
    // it stands too: that is what the user chose).
    return name;
  }
  // Relative to the system directory: no component may climb out of it.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return {};
    start = end + 1;
  }
  return platform::systemDirectory() + "/" + name;
}

DriverOptions readDriverOptions(const std::string& printerName, platform::Registry* registry) {
  RegKey key;
  // A missing key leaves `key` closed: every value takes its default.
  key.open(RegHive::LocalMachine, settings::printerKeyPath(printerName), platform::kKeyQueryValue, registry);

  DriverOptions options;
  options.resolutionDpi =
      resolutionForResIndex(readNumber(key, printer::kResIndex, printer::kResIndexDefault));
  options.imageDpi = readNumber(key, printer::kImageDPI, printer::kImageDPIDefault);
  options.jpegQuality = readNumber(key, printer::kJpegImageQuality, printer::kJpegImageQualityDefault);
  // The sheet stores 90, 75, 45 or 0; anything above 100 is read as 100.
  if (options.jpegQuality > 100) options.jpegQuality = 100;
  if (options.imageDpi == 0) options.imageDpi = printer::kImageDPIDefault;

  options.watermark = readText(key, printer::kWatermark);
  options.watermarkFontName = readText(key, printer::kWatermarkFontName);
  options.watermarkFontSize =
      readNumber(key, printer::kWatermarkFontSize, printer::kWatermarkFontSizeDefault);

  options.templateEnabled =
      readNumber(key, printer::kPdfTemplateEnable, printer::kPdfTemplateEnableDefault) == 1;
  options.templateOnTop = readNumber(key, printer::kPdfTemplateOnTop, printer::kPdfTemplateOnTopDefault) == 1;
  options.templateStored = readText(key, printer::kPdfTemplate);
  options.templatePath = resolveTemplatePath(options.templateStored);
  return options;
}

}  // namespace vellora::driver
