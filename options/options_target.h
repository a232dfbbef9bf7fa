// The printer and port whose settings the options sheet edits (from the
// viewer's -printer and -port, defaults "Tarnwick Vellora" and "PDFPORT1:"),
// and the two keys every page reads and writes through.
#pragma once

#include <string>

#include "settings/registry_layout.h"
#include "settings/settings_key.h"

namespace vellora::options {

struct OptionsTarget {
  std::string printerName = settings::kDefaultPrinterName;
  std::string portName = settings::kDefaultPortName;
  platform::Registry* registry = nullptr;  // null: the machine root's store

  settings::SettingsKey portKey() const { return settings::SettingsKey::forPort(portName, registry); }
  settings::SettingsKey printerKey() const {
    return settings::SettingsKey::forPrinter(printerName, registry);
  }
};

// The readers hold at most 259 bytes of a text value (one more reads as
// absent), so a page cuts a longer UTF-8 text at a character boundary.
inline constexpr std::size_t kMaxStoredText = settings::kMaxTextLength - 1;
inline std::string fitStoredText(std::string text) {
  if (text.size() <= kMaxStoredText) return text;
  std::size_t cut = kMaxStoredText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace vellora::options
