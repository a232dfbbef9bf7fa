// Message boxes without an owner window: a text, a caption, a style, and
// the button the user chose.
//
// Components call showMessageBox; which presenter answers is chosen by the
// program: the GUI programs install a Qt one, programs without a display
// keep the headless one, tests install a scripted one. The default
// (headless) presenter writes "caption: text" to standard error, or, when
// VELLORA_MESSAGE_LOG names a file, appends one line "caption<TAB>text" to
// it (carriage returns, line feeds, tabs and backslashes written as \r, \n,
// \t and \\), and answers with the box's default button.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vellora::platform {

// Styles and answers, with the Win32 values.
enum MessageBoxStyle : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbYesNoCancel = 0x3,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbDefButton2 = 0x100,
};
enum MessageBoxAnswer : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// The answer of a box nobody can see: its default button.
int defaultAnswer(unsigned style);

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  virtual int show(const std::string& text, const std::string& caption, unsigned style) = 0;
};

// Shows a box through the installed presenter; returns the answer.
int showMessageBox(const std::string& text, const std::string& caption, unsigned style = kMbOk);

// Installs a presenter (null: the headless one); returns the previous one.
// The presenter is borrowed and must outlive its installation.
MessageBoxPresenter* setMessageBoxPresenter(MessageBoxPresenter* presenter);

class HeadlessMessageBoxes : public MessageBoxPresenter {
 public:
  int show(const std::string& text, const std::string& caption, unsigned style) override;
};

// For tests: records every box and answers from a list (then the default).
class ScriptedMessageBoxes : public MessageBoxPresenter {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    unsigned style = 0;
  };
  explicit ScriptedMessageBoxes(std::vector<int> answers = {}) : answers_(std::move(answers)) {}
  int show(const std::string& text, const std::string& caption, unsigned style) override;
  std::vector<Shown> shown() const;

 private:
  mutable std::mutex mutex_;
  std::vector<int> answers_;
  std::vector<Shown> shown_;
};

// Installs a presenter for a scope.
class ScopedMessageBoxPresenter {
 public:
  explicit ScopedMessageBoxPresenter(MessageBoxPresenter* presenter)
      : previous_(setMessageBoxPresenter(presenter)) {}
  ~ScopedMessageBoxPresenter() { setMessageBoxPresenter(previous_); }
  ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
  ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

 private:
  MessageBoxPresenter* previous_;
};

}  // namespace vellora::platform
