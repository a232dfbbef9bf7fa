#include "engine/log_error.h"

#include <cstdarg>
#include <cstdio>

namespace vellora {

void logError(const char* format, ...) {
  char message[500];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  if (length < 0 || length >= static_cast<int>(sizeof message)) return;
  std::printf("Error: %s\n", message);
}

}  // namespace vellora
