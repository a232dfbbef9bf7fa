/*
 * Turns user-typed page numbers and comma-separated lists of pages and ranges into checked values.
 * parseNumber accepts only an item of one to nine characters that from_chars reads completely. The
 * callers then apply the page bounds.
 */
#include "engine/page_list.h"

#include <charconv>

namespace vellora {

namespace {

bool parseNumber(const std::string& text, std::size_t from, std::size_t to, int64_t& value) {
  // At most nine digits keep every accepted value below one billion, within int32_t; an empty item
  // fails here.
  if (from >= to || to - from > 9) return false;
  const auto result = std::from_chars(text.data() + from, text.data() + to, value);
  return result.ec == std::errc() && result.ptr == text.data() + to;
}

}  // namespace

bool parsePageNumber(const std::string& text, int32_t limit, bool allowZero, int32_t& page) {
  int64_t value = 0;
  if (!parseNumber(text, 0, text.size(), value)) return false;
  if (value < (allowZero ? 0 : 1) || value > limit) return false;
  page = static_cast<int32_t>(value);
  return true;
}

bool parsePageList(const std::string& text, int32_t pageCount, std::vector<uint8_t>& selection,
                   std::string& error) {
  // The selection is sized and cleared before any check, so on failure it still holds the marks of
  // the items before the bad one.
  selection.assign(static_cast<std::size_t>(pageCount > 0 ? pageCount : 0), 0);
  if (text.empty()) {
    error = "empty page list";
    return false;
  }
  std::size_t start = 0;
  // Each round takes the text up to the next comma. After the last item, start passes the end and
  // the loop stops; a trailing comma leaves an empty item, which fails.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::size_t dash = text.find('-', start);
    int64_t first = 0;
    int64_t last = 0;
    bool ok = false;
    // A dash within the item splits it into a range whose ends must ascend: `5-7` sets pages 5, 6
    // and 7.
    if (dash != std::string::npos && dash < end) {
      ok = parseNumber(text, start, dash, first) && parseNumber(text, dash + 1, end, last) && first <= last;
    } else {
      ok = parseNumber(text, start, end, first);
      last = first;
    }
    const std::string item = text.substr(start, end - start);
    if (!ok) {
      error = "'" + item + "' is not a page or a range like 5-7";
      return false;
    }
    if (first < 1 || last > pageCount) {
      error = "page " + item + " is outside 1-" + std::to_string(pageCount);
      return false;
    }
    // Page p sets index p - 1, so `1,3` marks indexes 0 and 2.
    for (int64_t page = first; page <= last; ++page) selection[static_cast<std::size_t>(page - 1)] = 1;
    start = end + 1;
  }
  return true;
}

}  // namespace vellora
