// The Qt face of platform message boxes, for the GUI programs: a
// QMessageBox owned by the active window. The button texts come from the
// caller's string table, looked up for every box, so a box follows the
// language the program runs in.
#pragma once

#include <string>

#include "platform/message_box.h"

namespace vellora::platform {

// The string-table ids of the button texts.
struct MessageBoxButtonTexts {
  int ok;
  int cancel;
  int yes;
  int no;
};

class QtMessageBoxPresenter : public MessageBoxPresenter {
 public:
  using LoadString = std::string (*)(int id);
  QtMessageBoxPresenter(LoadString loadString, MessageBoxButtonTexts texts)
      : loadString_(loadString), texts_(texts) {}
  int show(const std::string& text, const std::string& caption, unsigned style) override;

 private:
  LoadString loadString_;
  MessageBoxButtonTexts texts_;
};

}  // namespace vellora::platform
