// The own-file marker: the fixed text that the driver stand-in writes in a
// comment line near the top of every file it produces and that the merge
// writer puts in its header line. The engine only opens files that carry it
// within their first 200 bytes, so this is the one place the text lives.
#pragma once

#include <cstddef>

namespace vellora {

inline constexpr char kOwnFileMarker[] = "VelloraPDF";
inline constexpr std::size_t kOwnFileMarkerLength = sizeof(kOwnFileMarker) - 1;

// The marker must start at an offset of at most this many bytes.
inline constexpr std::size_t kOwnFileMarkerWindow = 200;

}  // namespace vellora
