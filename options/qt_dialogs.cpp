#include "options/qt_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "options/strings.h"

namespace vellora::options {

QString tableText(int id) { return QString::fromStdString(loadString(id)); }

int QtMessageBoxes::show(const std::string& text, const std::string& caption, unsigned style) {
  QMessageBox box(QApplication::activeWindow());
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption));
  switch (style & 0xF0) {
    case platform::kMbIconError: box.setIcon(QMessageBox::Critical); break;
    case platform::kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case platform::kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case platform::kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int textId;
    int answer;
  };
  std::vector<Choice> choices;
  switch (style & 0xF) {
    case platform::kMbYesNo:
      choices = {{QMessageBox::Yes, kStrYes, platform::kIdYes}, {QMessageBox::No, kStrNo, platform::kIdNo}};
      break;
    case platform::kMbOkCancel:
      choices = {{QMessageBox::Ok, kStrOk, platform::kIdOk},
                 {QMessageBox::Cancel, kStrCancel, platform::kIdCancel}};
      break;
    case platform::kMbYesNoCancel:
      choices = {{QMessageBox::Yes, kStrYes, platform::kIdYes},
                 {QMessageBox::No, kStrNo, platform::kIdNo},
                 {QMessageBox::Cancel, kStrCancel, platform::kIdCancel}};
      break;
    default: choices = {{QMessageBox::Ok, kStrOk, platform::kIdOk}};
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    box.addButton(choices[i].button)->setText(tableText(choices[i].textId));
    if ((i == 1 && (style & platform::kMbDefButton2)) || (i == 0 && !(style & platform::kMbDefButton2)))
      box.setDefaultButton(choices[i].button);
  }
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Choice& c : choices)
    if (c.button == clicked) return c.answer;
  // Closed with Escape or the window's close button.
  return choices.size() > 1 ? choices.back().answer : platform::kIdOk;
}

PasswordDialog::PasswordDialog(const QString& caption, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit) {
  setWindowTitle(caption);
  edit_->setObjectName(QStringLiteral("confirmPassword"));
  edit_->setEchoMode(QLineEdit::Password);
  edit_->setMinimumWidth(220);
  auto* label = new QLabel(tableText(kStrConfirmPassword));
  label->setBuddy(edit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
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
  QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_;
  PasswordDialog dialog(QString::fromStdString(caption), parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  typed = dialog.password().toStdString();
  return true;
}

}  // namespace vellora::options
