/*
 * Chooses a language from the locale variables, fetches a text by id from a StringEntry table,
 * fills "%s" slots in order, and strips '&' mnemonic marks.
 */
#include "platform/string_table.h"

#include <cstdlib>
#include <cstring>

namespace vellora::platform {

Language userLanguage() {
  // The first non-empty variable decides, even when it names another language: LANGUAGE="fr" gives
  // English without LANG being read. Only two letters are compared, so "de:en" and "de_DE.UTF-8"
  // both give German.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    if (std::strncmp(value, "de", 2) == 0) return Language::German;
    if (std::strncmp(value, "es", 2) == 0) return Language::Spanish;
    return Language::English;
  }
  return Language::English;
}

// The first entry with a matching id wins, and a missing translation falls back to English.
std::string lookUpString(std::span<const StringEntry> table, int id, Language language) {
  for (const StringEntry& e : table) {
    if (e.id != id) continue;
    if (language == Language::German && e.german) return e.german;
    if (language == Language::Spanish && e.spanish) return e.spanish;
    return e.english;
  }
  return {};
}

std::string substitute(const std::string& format, std::initializer_list<std::string> values) {
  std::string text;
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Only "%s" is a slot. Any other '%' is copied as it is, and values left over are dropped.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != values.end()) text += *next++;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

std::string withoutMnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '&' is dropped and the following character is kept, so "&File" gives "File" and "&&" gives
    // "&". A trailing '&' stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace vellora::platform
