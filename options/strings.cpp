/*
 * Looks up the options sheet's texts by id in a table built from the resource list, with each
 * entry holding the English, German and Spanish text, and fills in format arguments.
 */
#include "options/strings.h"

namespace vellora::options {

namespace {

constexpr platform::StringEntry kTable[] = {
#define OPTIONS_STRING(id, en, de, es) {id, en, de, es},
#include "resources/options/options_strings.inc"
#undef OPTIONS_STRING
};

}  // namespace

std::string loadString(int id, Language language) { return platform::lookUpString(kTable, id, language); }

std::string loadString(int id) { return loadString(id, userLanguage()); }

std::string formatString(const std::string& format, const std::string& first, const std::string& second) {
  return platform::substitute(format, {first, second});
}

}  // namespace vellora::options
