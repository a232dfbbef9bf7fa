/*
 * Builds the monitor's string table at compile time from the resource list, one English and one
 * German text per id, and serves lookups in the user's language.
 */
#include "monitor/strings.h"

#include "platform/string_table.h"

namespace vellora::monitor {

namespace {

constexpr platform::StringEntry kTable[] = {
#define MONITOR_STRING(id, en, de) {id, en, de, nullptr},
#include "resources/monitor/monitor_strings.inc"
#undef MONITOR_STRING
};

}  // namespace

// The language is read on each call rather than cached.
std::string loadString(int id) { return platform::lookUpString(kTable, id, platform::userLanguage()); }

std::string formatString(int id, std::initializer_list<std::string> values) {
  return platform::substitute(loadString(id), values);
}

}  // namespace vellora::monitor
