#include "options/strings.h"

#include <cstdlib>
#include <cstring>

namespace vellora::options {

namespace {

struct Entry {
  int id;
  const char* english;
  const char* german;
  const char* spanish;
};

constexpr Entry kTable[] = {
#define OPTIONS_STRING(id, en, de, es) {id, en, de, es},
#include "resources/options/options_strings.inc"
#undef OPTIONS_STRING
};

}  // namespace

Language userLanguage() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    // LANGUAGE may list several ("de:en"); the first decides.
    if (std::strncmp(value, "de", 2) == 0) return Language::German;
    if (std::strncmp(value, "es", 2) == 0) return Language::Spanish;
    return Language::English;
  }
  return Language::English;
}

std::string loadString(int id, Language language) {
  for (const Entry& e : kTable) {
    if (e.id != id) continue;
    switch (language) {
      case Language::German: return e.german;
      case Language::Spanish: return e.spanish;
      case Language::English: break;
    }
    return e.english;
  }
  return {};
}

std::string loadString(int id) { return loadString(id, userLanguage()); }

std::string withoutMnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::string formatString(const std::string& format, const std::string& first, const std::string& second) {
  std::string out;
  int used = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && used < 2) {
      out += used++ == 0 ? first : second;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace vellora::options
