// The installer's Qt dialogs: the licence agreement (dialog 103), the
// install folder (dialog 116, whose Browse opens the system's folder
// chooser in place of the drive tree), the progress window, and message
// boxes.
#pragma once

#include <memory>

#include "installer/sequence.h"
#include "platform/qt_message_box.h"

class QProgressDialog;

namespace vellora::installer {

class QtProgress : public Progress {
 public:
  QtProgress();
  ~QtProgress() override;
  void begin(const std::string& caption, int steps) override;
  void step() override;
  void end() override;

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

class QtInstallerUi : public InstallerUi {
 public:
  bool showLicence(const std::string& text) override;
  bool chooseFolder(std::string& folder) override;
  Progress* progress() override { return &progress_; }

 private:
  QtProgress progress_;
};

// Platform message boxes as QMessageBox, with the installer's button texts.
class QtMessageBoxes : public platform::QtMessageBoxPresenter {
 public:
  QtMessageBoxes();
};

}  // namespace vellora::installer
