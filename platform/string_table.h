// String tables (LoadString): texts by numeric id in English, German and
// Spanish, kept in resources/ as tables of StringEntry; the language is the
// user's, chosen from the locale variables.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

namespace vellora::platform {

enum class Language { English, German, Spanish };

// LANGUAGE, LC_ALL, LC_MESSAGES, LANG: the first that is set decides
// (LANGUAGE may list several, "de:en"; its first counts); English otherwise.
Language userLanguage();

struct StringEntry {
  int id;
  const char* english;
  const char* german;
  const char* spanish;  // null: the English text
};

// The text of `id` in `language`; empty when the table has no such id.
std::string lookUpString(std::span<const StringEntry> table, int id, Language language);

// `format` with each "%s" replaced in turn by the next value (a "%s" left
// over becomes nothing): paths and names never act as a format.
std::string substitute(const std::string& format, std::initializer_list<std::string> values);

// A menu or button text with its '&' marks removed ("&&" stays one '&'),
// for captions and message boxes.
std::string withoutMnemonic(const std::string& text);

}  // namespace vellora::platform
