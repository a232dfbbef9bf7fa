// The engine's only diagnostic channel: "Error: <message>\n" on standard
// output. Callers learn of failure from 0 results, never from this text.
#pragma once

namespace vellora {

// printf-style; a message of 500 characters or more is dropped.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vellora
