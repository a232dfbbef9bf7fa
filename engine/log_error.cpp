/*
 * Formats each message into a fixed buffer, wraps it as "Error: <message>\n" and hands the line to
 * the calling thread's installed sink, or to standard error when none is installed.
 */
#include "engine/log_error.h"

#include <cstdarg>
#include <cstdio>

namespace vellora {

namespace {

// thread_local, so a sink installed by one thread never receives another thread's messages.
thread_local DiagnosticSink* installedSink = nullptr;

}  // namespace

DiagnosticSink* setDiagnosticSink(DiagnosticSink* sink) { return std::exchange(installedSink, sink); }

void logError(const char* format, ...) {
  char message[500];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  if (length < 0 || length >= static_cast<int>(sizeof message)) return;
  char line[sizeof message + 8];
  const int lineLength = std::snprintf(line, sizeof line, "Error: %s\n", message);
  if (installedSink != nullptr) {
    installedSink->writeLine(std::string_view(line, static_cast<std::size_t>(lineLength)));
  } else {
    std::fputs(line, stderr);
  }
}

}  // namespace vellora
