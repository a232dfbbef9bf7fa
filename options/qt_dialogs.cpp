/*
 * Provides the Qt side of the options texts and prompts. tableText converts string-table entries
 * to QString, and QtMessageBoxes sets up the message-box presenter with the same loader and button
 * texts. PasswordDialog is a small modal prompt with a masked edit. QtPasswordConfirmation::ask
 * shows it and fills in the typed text only when OK is pressed.
 */
#include "options/qt_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "options/strings.h"

namespace vellora::options {

QString tableText(int id) { return QString::fromStdString(loadString(id)); }

QtMessageBoxes::QtMessageBoxes()
    : platform::QtMessageBoxPresenter(loadString, {kStrOk, kStrCancel, kStrYes, kStrNo}) {}

PasswordDialog::PasswordDialog(const QString& caption, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit) {
  setWindowTitle(caption);
  edit_->setObjectName(QStringLiteral("confirmPassword"));
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMinimumWidth(220);
  auto* label = new QLabel(tableText(kStrConfirmPassword));
  label->setBuddy(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  // The standard buttons take their texts from the string table like every other label.
  buttons->button(QDialogButtonBox::Ok)->setText(tableText(kStrOk));
  buttons->button(QDialogButtonBox::Cancel)->setText(tableText(kStrCancel));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow(label, edit_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setSizeGripEnabled(false);
}

QString PasswordDialog::password() const { return edit_->text(); }

bool QtPasswordConfirmation::ask(const std::string& caption, std::string& typed) {
  // The prompt is parented to the active window when there is one, so it stacks above whatever is
  // frontmost, such as the sheet; otherwise it uses owner_.
  QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_;
  PasswordDialog dialog(QString::fromStdString(caption), parent);
  // On Cancel or closing the prompt, typed is left unchanged and false is returned.
  if (dialog.exec() != QDialog::Accepted) return false;
  typed = dialog.password().toStdString();
  return true;
}

}  // namespace vellora::options
