/*
 * Builds the string table from the resource list, one entry per id with its three language texts,
 * and looks texts up by id; a command's text is split at its first line feed into the status-bar
 * prompt and the tooltip.
 */
#include "viewer/strings.h"

namespace vellora::viewer {

namespace {

constexpr platform::StringEntry kTable[] = {
#define VIEWER_STRING(id, en, de, es) {id, en, de, es},
#include "resources/viewer/viewer_strings.inc"
#undef VIEWER_STRING
};

}  // namespace

std::string viewerString(int id, options::Language language) {
  return platform::lookUpString(kTable, id, language);
}

std::string viewerString(int id) { return viewerString(id, options::userLanguage()); }

std::string promptText(int id) {
  std::string text = viewerString(id);
  return text.substr(0, text.find('\n'));
}

std::string tooltipText(int id) {
  std::string text = viewerString(id);
  std::size_t cut = text.find('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

}  // namespace vellora::viewer
