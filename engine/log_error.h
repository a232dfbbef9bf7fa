// The engine's diagnostic channel: each message becomes the line
// "Error: <message>\n" in the sink the caller chose — standard error unless
// a sink is installed (a tool that prints data on standard output keeps it
// clean; a test collects the lines in a buffer). Callers learn of failure
// from 0 results, never from this text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vellora {

// printf-style; a message of 500 characters or more is dropped.
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // One whole line, its "\n" included.
  virtual void writeLine(std::string_view line) = 0;
};

// Installs `sink` for the calling thread (null: standard error again) and
// returns the one it replaces. The engine has one user per thread, so each
// thread chooses for itself.
DiagnosticSink* setDiagnosticSink(DiagnosticSink* sink);

// Collects the lines in memory while it lives, then puts the previous sink
// back (also when a test's assertion fails in between).
class CapturedDiagnostics final : public DiagnosticSink {
 public:
  CapturedDiagnostics() : previous_(setDiagnosticSink(this)) {}
  ~CapturedDiagnostics() override { setDiagnosticSink(previous_); }
  CapturedDiagnostics(const CapturedDiagnostics&) = delete;
  CapturedDiagnostics& operator=(const CapturedDiagnostics&) = delete;

  void writeLine(std::string_view line) override { text_ += line; }
  const std::string& text() const { return text_; }
  // The text so far, leaving the buffer empty.
  std::string take() { return std::exchange(text_, {}); }

 private:
  DiagnosticSink* previous_;
  std::string text_;
};

// Drops the lines while it lives (a caller that expects failures and only
// wants silence), then puts the previous sink back.
class DiscardedDiagnostics final : public DiagnosticSink {
 public:
  DiscardedDiagnostics() : previous_(setDiagnosticSink(this)) {}
  ~DiscardedDiagnostics() override { setDiagnosticSink(previous_); }
  DiscardedDiagnostics(const DiscardedDiagnostics&) = delete;
  DiscardedDiagnostics& operator=(const DiscardedDiagnostics&) = delete;

  void writeLine(std::string_view) override {}

 private:
  DiagnosticSink* previous_;
};

}  // namespace vellora
