// Page lists as users write them on the command line: "1,3,5-7", pages
// numbered from 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora {

// Parses `text` into a selection of `pageCount` bytes (one per page,
// non-zero = listed). False, with `error` set, for malformed text or a
// page outside 1..pageCount.
bool parsePageList(const std::string& text, int32_t pageCount, std::vector<uint8_t>& selection,
                   std::string& error);

// A page number as users count them (1..limit, or 0 when allowZero).
bool parsePageNumber(const std::string& text, int32_t limit, bool allowZero, int32_t& page);

}  // namespace vellora
