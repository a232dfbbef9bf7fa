/*
 * Loads a printer's watermark settings into a Values record and writes edited control contents
 * back to the same printer key. open reads the stored fragment through readWatermarkFragment, plus
 * the font size and face name that are kept as separate values. leave checks the controls in a
 * fixed order and compares the result with a snapshot of the previous Values. Only when something
 * changed does it build a fragment with makeWatermarkFragment, shortening the text until the
 * fragment fits, and then write the fragment, face name and size. values_ is the state both
 * methods share, so leave compares against whatever open or an earlier leave left there.
 */
#include "options/watermark_page.h"

#include <charconv>

#include "engine/watermark_fragment.h"
#include "options/watermark_width.h"

namespace vellora::options {

namespace printer = settings::printer;

namespace {

// Trims blanks at both ends and accepts the text only if from_chars consumes every remaining
// character. So "12a", "" and "   " all fail and leave `out` untouched, which lets the caller keep
// its old value.
bool wholeNumber(const std::string& text, int& out) {
  std::size_t start = 0, end = text.size();
  while (start < end && text[start] == ' ') ++start;
  while (end > start && text[end - 1] == ' ') --end;
  int value = 0;
  auto result = std::from_chars(text.data() + start, text.data() + end, value);
  if (start == end || result.ec != std::errc() || result.ptr != text.data() + end) return false;
  out = value;
  return true;
}

bool operator==(const WatermarkPage::Values& a, const WatermarkPage::Values& b) {
  return a.face == b.face && a.style == b.style && a.size == b.size && a.grey == b.grey && a.text == b.text;
}

}  // namespace

const WatermarkPage::Values& WatermarkPage::open() {
  settings::SettingsKey key = target_.printerKey();
  WatermarkFields fields = readWatermarkFragment(key.readText(printer::kWatermark));
  values_.style = fields.mode;
  values_.grey = fields.grey;
  values_.text = fields.text;
  values_.size =
      static_cast<int>(key.readNumber(printer::kWatermarkFontSize, printer::kWatermarkFontSizeDefault));
  int face = watermarkFaceIndex(key.readText(printer::kWatermarkFontName));
  // A face name that watermarkFaceIndex does not recognise gives a negative index, which falls
  // back to entry 0.
  values_.face = face < 0 ? 0 : face;
  return values_;
}

WatermarkPage::Field WatermarkPage::leave(const Controls& controls) {
  // This snapshot is what the change test compares against once the controls have been read.
  const Values before = values_;
  Field failed = Field::None;
  // A size or grey that cannot be read keeps its value rather than
  // becoming 0, so a slip never stores an invisible watermark.
  if (controls.face < 0 || controls.face >= static_cast<int>(kWatermarkFaceCount)) {
    failed = Field::Face;
  } else {
    values_.face = controls.face;
    if (controls.style < 0) {
      failed = Field::Style;
    } else {
      values_.style = controls.style;
      // On success wholeNumber writes straight into the member; on failure the member keeps its
      // previous number.
      if (!wholeNumber(controls.size, values_.size)) {
        failed = Field::Size;
      } else if (!wholeNumber(controls.grey, values_.grey)) {
        failed = Field::Grey;
      } else {
        values_.text = controls.text;
      }
    }
  }
  // No write happens when every member is unchanged, even if a control failed to read.
  if (values_ == before) return failed;

  settings::SettingsKey key = target_.printerKey();
  // An empty text clears only the watermark value; the stored face and size values stay as they
  // are.
  if (values_.text.empty()) {
    key.writeText(printer::kWatermark, "");
    return failed;
  }
  const char* face = kWatermarkFaces[values_.face];
  std::string fragment = makeWatermarkFragment(values_.text, face, values_.size, values_.style, values_.grey);
  // A fragment the readers cannot hold would read as no watermark at all:
  // the text loses characters at its end until it fits.
  while (fragment.size() > kMaxStoredText && !values_.text.empty()) {
    // Removes trailing UTF-8 continuation bytes (10xxxxxx) and then the lead byte, so each round
    // drops one whole character and the text never ends inside a sequence. For example, "é" is C3
    // A9: A9 goes first, then C3.
    while (!values_.text.empty() && (static_cast<unsigned char>(values_.text.back()) & 0xC0) == 0x80)
      values_.text.pop_back();
    if (!values_.text.empty()) values_.text.pop_back();
    fragment = makeWatermarkFragment(values_.text, face, values_.size, values_.style, values_.grey);
  }
  key.writeText(printer::kWatermark, fragment);
  key.writeText(printer::kWatermarkFontName, face);
  key.writeNumber(printer::kWatermarkFontSize, static_cast<uint32_t>(values_.size));
  return failed;
}

}  // namespace vellora::options
