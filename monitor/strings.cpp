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

}  // namespace vellora::monitor
