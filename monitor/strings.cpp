#include "monitor/strings.h"

#include <cstdlib>
#include <cstring>

namespace vellora::monitor {

namespace {

struct Entry {
  int id;
  const char* english;
  const char* german;
};

constexpr Entry kTable[] = {
#define MONITOR_STRING(id, en, de) {id, en, de},
#include "resources/monitor/monitor_strings.inc"
#undef MONITOR_STRING
};

}  // namespace

bool germanLocale() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    // LANGUAGE may list several; the first decides.
    return std::strncmp(value, "de", 2) == 0;
  }
  return false;
}

std::string loadString(int id) {
  bool german = germanLocale();
  for (const Entry& e : kTable)
    if (e.id == id) return german ? e.german : e.english;
  return {};
}

std::string formatString(int id, std::initializer_list<std::string> values) {
  std::string format = loadString(id), text;
  auto next = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      if (next != values.end()) text += *next++;
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

}  // namespace vellora::monitor
