#include "installer/strings.h"

#include <cstdlib>
#include <cstring>

namespace vellora::installer {

namespace {

struct Entry {
  int id;
  const char* english;
  const char* german;
  const char* spanish;
};

constexpr Entry kTable[] = {
#define INSTALLER_STRING(id, en, de, es) {id, en, de, es},
#include "resources/installer/installer_strings.inc"
#undef INSTALLER_STRING
};

enum class Language { English, German, Spanish };

Language userLanguage() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    if (std::strncmp(value, "de", 2) == 0) return Language::German;
    if (std::strncmp(value, "es", 2) == 0) return Language::Spanish;
    return Language::English;
  }
  return Language::English;
}

}  // namespace

std::string loadString(int id) {
  const Language language = userLanguage();
  for (const Entry& e : kTable) {
    if (e.id != id) continue;
    if (language == Language::German) return e.german;
    if (language == Language::Spanish) return e.spanish;
    return e.english;
  }
  return {};
}

std::string fill(const std::string& format, const std::string& first, const std::string& second) {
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

std::string withoutMnemonic(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

}  // namespace vellora::installer
