// Qt faces of the dialogs the options pages ask through: message boxes from
// the platform's showMessageBox, and the password confirmation (dialog 137).
#pragma once

#include <QDialog>

#include "options/security_page.h"
#include "platform/qt_message_box.h"

class QLineEdit;

namespace vellora::options {

// Shows platform message boxes as QMessageBox, owned by the active window;
// button texts come from the options sheet's string table.
class QtMessageBoxes : public platform::QtMessageBoxPresenter {
 public:
  QtMessageBoxes();
};

// Dialog 137: one hidden-input password edit, OK and Cancel, the caption
// given by the page, centred on its parent.
class PasswordDialog : public QDialog {
 public:
  explicit PasswordDialog(const QString& caption, QWidget* parent = nullptr);
  QString password() const;

 private:
  QLineEdit* edit_;
};

class QtPasswordConfirmation : public PasswordConfirmation {
 public:
  explicit QtPasswordConfirmation(QWidget* owner) : owner_(owner) {}
  bool ask(const std::string& caption, std::string& typed) override;

 private:
  QWidget* owner_;
};

// QString from a string-table entry.
QString tableText(int id);

}  // namespace vellora::options
