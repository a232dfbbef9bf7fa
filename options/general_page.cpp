/*
 * Moves the General page's settings between the port key and the printer key: open() reads them
 * into values_, turning stored JPEG quality and image DPI into list indexes, and store() merges
 * what the controls show into values_ before writing it back. store() relies on open() having
 * filled values_, since a list without a selection keeps what was read. The static helpers convert
 * between stored numbers and list positions.
 */
#include "options/general_page.h"

#include <cstdlib>

#include "platform/system_info.h"

namespace vellora::options {

namespace port = settings::port;
namespace printer = settings::printer;

const GeneralPage::Values& GeneralPage::open() {
  settings::SettingsKey portKey = target_.portKey();
  settings::SettingsKey printerKey = target_.printerKey();
  values_.saveAction =
      static_cast<int>(portKey.readNumber(port::kSaveFilenameAction, port::kSaveFilenameActionPageDefault));
  values_.printerRes = static_cast<int>(printerKey.readNumber(printer::kResIndex, printer::kResIndexDefault));
  // Quality is bucketed, so a value read and stored unchanged can change: a stored 85 reads as
  // index 0 and is written back as 90.
  values_.jpeg = jpegIndexFor(static_cast<int32_t>(
      printerKey.readNumber(printer::kJpegImageQuality, printer::kJpegImageQualityDefault)));
  values_.imageRes = imageResIndexFor(printerKey.readNumber(printer::kImageDPI, printer::kImageDPIDefault));
  values_.directory = portKey.readText(port::kDefaultSaveDir);
  values_.filename = portKey.readText(port::kDefaultSaveFilename);
  return values_;
}

void GeneralPage::store(const Values& shown) {
  Values read = values_;
  read.directory = fitStoredText(shown.directory);
  read.filename = fitStoredText(shown.filename);
  if (shown.saveAction >= 0) read.saveAction = shown.saveAction;
  if (shown.printerRes >= 0) read.printerRes = shown.printerRes;
  // The image resolution is checked against the four entries because it indexes kResolutions when
  // written.
  if (shown.imageRes >= 0 && shown.imageRes < 4) read.imageRes = shown.imageRes;
  // A -1 here reaches jpegValueFor's default case and is written as 0.
  read.jpeg = shown.jpeg;
  values_ = read;

  settings::SettingsKey portKey = target_.portKey();
  settings::SettingsKey printerKey = target_.printerKey();
  portKey.writeNumber(port::kSaveFilenameAction, static_cast<uint32_t>(values_.saveAction));
  // The trimmed text replaces values_ as well, so values() matches what was written: "/tmp/"
  // becomes "/tmp".
  values_.directory = trimDirectory(values_.directory);
  portKey.writeText(port::kDefaultSaveDir, values_.directory);
  portKey.writeText(port::kDefaultSaveFilename, values_.filename);
  // Hidden on 95/98, the list still holds what was read, so it goes back unchanged.
  printerKey.writeNumber(printer::kResIndex, static_cast<uint32_t>(values_.printerRes));
  printerKey.writeNumber(printer::kJpegImageQuality, jpegValueFor(values_.jpeg));
  // The list text is parsed as a decimal number: index 2 writes 600.
  printerKey.writeNumber(printer::kImageDPI,
                         static_cast<uint32_t>(std::strtoul(kResolutions[values_.imageRes], nullptr, 10)));
}

GeneralPage::Enabled GeneralPage::enabledFor(int saveAction) {
  // The directory is enabled for every action except asking the user; the file name only for the
  // default-name action.
  return {saveAction != settings::kSaveAskUser, saveAction == settings::kSaveDefaultName};
}

bool GeneralPage::printerResolutionShown() {
  platform::WindowsVersion version;
  // When the version cannot be read, the list is shown.
  return !platform::windowsVersion(version) || version.isNtFamily();
}

int GeneralPage::jpegIndexFor(int32_t stored) {
  // Thresholds by example: 80 and above is High, 60 to 79 Medium, 1 to 59 Low, 0 or negative No
  // JPEG.
  if (stored >= 80) return 0;
  if (stored >= 60) return 1;
  if (stored >= 1) return 2;
  return 3;
}

uint32_t GeneralPage::jpegValueFor(int index) {
  switch (index) {
    case 0: return 90;
    case 1: return 75;
    case 2: return 45;
    default: return 0;
  }
}

int GeneralPage::imageResIndexFor(uint32_t dpi) {
  const std::string number = std::to_string(dpi);
  // Only the number's length is compared: 300 matches "300", and 14 also matches "1400", since
  // "14" is its prefix.
  for (int i = 0; i < 4; ++i)
    if (std::string(kResolutions[i]).compare(0, number.size(), number) == 0) return i;
  return 0;
}

std::string GeneralPage::trimDirectory(std::string directory) {
  // The root folder "/" stays: without its one character it names nothing.
  if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
  return directory;
}

}  // namespace vellora::options
