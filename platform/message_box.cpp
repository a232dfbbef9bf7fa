/*
 * Sends every message box to the presenter installed at that moment, or to a headless one when
 * none is installed. The installed pointer is atomic, so showing and installing can happen on
 * different threads. The headless presenter logs the box and answers with the default button that
 * defaultAnswer derives from the style; the scripted one records each box and answers from its
 * queue.
 */
#include "platform/message_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/file_descriptor.h"

namespace vellora::platform {

namespace {

HeadlessMessageBoxes headless;
// Null means the headless instance above answers.
std::atomic<MessageBoxPresenter*> installed{nullptr};

// Tabs are escaped too, since a tab separates caption from text in the log line.
std::string escapedLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

int defaultAnswer(unsigned style) {
  // Only the default-button nibble is compared: kMbYesNo | kMbDefButton2 (0x104) gives kIdNo; any
  // other value there counts as the first button.
  bool second = (style & 0xF00) == kMbDefButton2;
  // The low nibble selects the button set; icon bits (0x10 to 0x40) never change the answer.
  switch (style & 0xF) {
    case kMbOkCancel: return second ? kIdCancel : kIdOk;
    case kMbYesNo: return second ? kIdNo : kIdYes;
    case kMbYesNoCancel: return second ? kIdNo : kIdYes;
    default: return kIdOk;
  }
}

int showMessageBox(const std::string& text, const std::string& caption, unsigned style) {
  MessageBoxPresenter* presenter = installed.load();
  return (presenter ? presenter : &headless)->show(text, caption, style);
}

MessageBoxPresenter* setMessageBoxPresenter(MessageBoxPresenter* presenter) {
  // The previous pointer comes back atomically, which ScopedMessageBoxPresenter reinstalls in its
  // destructor.
  return installed.exchange(presenter);
}

int HeadlessMessageBoxes::show(const std::string& text, const std::string& caption, unsigned style) {
  const char* log = std::getenv("VELLORA_MESSAGE_LOG");
  if (log && *log) {
    // The log is created owner-only (0600); O_APPEND puts each line at the current end even with
    // several writers.
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write per box, so boxes of several processes never interleave.
      writeAll(fd, escapedLine(caption) + "\t" + escapedLine(text) + "\n");
      close(fd);
      return defaultAnswer(style);
    }
  }
  // Used when no log is named or it cannot be opened: unescaped text to standard error (fd 2).
  writeAll(2, caption + ": " + text + "\n");
  return defaultAnswer(style);
}

int ScriptedMessageBoxes::show(const std::string& text, const std::string& caption, unsigned style) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.push_back({text, caption, style});
  // Once the scripted answers run out, the box gets its default button, as the headless presenter
  // would give.
  if (answers_.empty()) return defaultAnswer(style);
  int answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

std::vector<ScriptedMessageBoxes::Shown> ScriptedMessageBoxes::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

}  // namespace vellora::platform
