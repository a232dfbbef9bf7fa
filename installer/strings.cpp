/*
 * Serves the installer's strings from a table built at compile time from the resource list,
 * picking each entry's text in the user's language and filling its "%s" slots through the platform
 * helpers.
 */
#include "installer/strings.h"

#include "platform/string_table.h"

namespace vellora::installer {

namespace {

// Each INSTALLER_STRING line of the included list becomes one row holding the id and its English,
// German and Spanish text.
constexpr platform::StringEntry kTable[] = {
#define INSTALLER_STRING(id, en, de, es) {id, en, de, es},
#include "resources/installer/installer_strings.inc"
#undef INSTALLER_STRING
};

}  // namespace

std::string loadString(int id) { return platform::lookUpString(kTable, id, platform::userLanguage()); }

std::string fill(const std::string& format, const std::string& first, const std::string& second) {
  return platform::substitute(format, {first, second});
}

std::string withoutMnemonic(const std::string& text) { return platform::withoutMnemonic(text); }

}  // namespace vellora::installer
