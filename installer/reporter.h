// The installer's log and its messages: "show message", "report failure"
// and questions, shown in message boxes, or in quiet mode written to the log
// (every question then takes its default answer: go on).
//
// The log is opened for appending on the first line and kept open. Each
// line: "DD/MM/YYYY-hh:mm:ss,<level>, <message>\n" (local time, at most 2000
// characters of message). Lines of level 2 or lower are written; the
// copier's progress lines have level 3 and are not.
#pragma once

#include <functional>
#include <string>

#include "platform/file_descriptor.h"

namespace vellora::installer {

inline constexpr int kLevelMessage = 1;
inline constexpr int kLevelNote = 2;
inline constexpr int kLevelProgress = 3;
inline constexpr std::size_t kMaxMessageLength = 2000;

class Reporter {
 public:
  // `logPath` empty: "errorLog.txt" in the current folder.
  Reporter(bool quiet, std::string logPath);
  bool quiet() const { return quiet_; }
  const std::string& logPath() const { return logPath_; }

  // A log line (levels above 2 are dropped). False when the log cannot be
  // written.
  bool log(int level, const std::string& text);
  // A box with the caption "Message" and OK; quiet: a log line.
  void showMessage(const std::string& text);
  // As showMessage, with "Error: %s System Message: %s" when there is a
  // system text and "Error: %s" without one.
  void reportFailure(const std::string& text, const std::string& systemText = {});
  // "The function [%s] failed." reported with the system text.
  void reportFunctionFailed(const std::string& function, const std::string& systemText = {});
  // A question box (platform MessageBoxStyle); quiet: `quietAnswer`, logged.
  int ask(const std::string& text, unsigned style, int quietAnswer);

  // The time stamp of a line (replaceable so tests can pin it).
  std::function<std::string()> clock;
  static std::string localTimeStamp();

 private:
  bool quiet_;
  std::string logPath_;
  platform::UniqueFd file_;
  bool openFailed_ = false;
};

// The text of a Win32 error code a spooler or registry call left.
std::string win32ErrorText(unsigned code);

}  // namespace vellora::installer
