// The archive client library's three C functions, as the viewer calls them.
// The library is outside the system: only these calls are fixed.
#pragma once

#include <cstdint>

namespace vellora::viewer {

// The document's title and 0; a session handle, 0 on failure.
using SessionStartFunction = intptr_t (*)(const char* title, int reserved);
// The PDF's path; its ".key" text file lies beside it.
using SessionSendToServerFunction = int (*)(intptr_t session, const char* pdfPath);
using SessionEndFunction = int (*)(intptr_t session);

inline constexpr char kArchiveClientLibrary[] = "ombrosnd.dll";

}  // namespace vellora::viewer
