/*
 * Shows a modal message box for a style word and returns the answer id of the button chosen. The
 * low four bits of style pick the button set and the next four the icon; each button's text is
 * loaded from the string table on every call.
 */
#include "platform/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace vellora::platform {

int QtMessageBoxPresenter::show(const std::string& text, const std::string& caption, unsigned style) {
  // A null active window leaves the box without a parent.
  QMessageBox box(QApplication::activeWindow());
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption));
  switch (style & 0xF0) {
    case kMbIconError: box.setIcon(QMessageBox::Critical); break;
    case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int textId;
    int answer;
  };
  std::vector<Choice> choices;
  // An unknown button set falls back to a single OK button.
  switch (style & 0xF) {
    case kMbYesNo:
      choices = {{QMessageBox::Yes, texts_.yes, kIdYes}, {QMessageBox::No, texts_.no, kIdNo}};
      break;
    case kMbOkCancel:
      choices = {{QMessageBox::Ok, texts_.ok, kIdOk}, {QMessageBox::Cancel, texts_.cancel, kIdCancel}};
      break;
    case kMbYesNoCancel:
      choices = {{QMessageBox::Yes, texts_.yes, kIdYes},
                 {QMessageBox::No, texts_.no, kIdNo},
                 {QMessageBox::Cancel, texts_.cancel, kIdCancel}};
      break;
    default: choices = {{QMessageBox::Ok, texts_.ok, kIdOk}};
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    box.addButton(choices[i].button)->setText(QString::fromStdString(loadString_(choices[i].textId)));
    // The second button is the default only when kMbDefButton2 is set and a second button exists;
    // otherwise the first is.
    if ((i == 1 && (style & kMbDefButton2)) || (i == 0 && !(style & kMbDefButton2)))
      box.setDefaultButton(choices[i].button);
  }
  // exec returns the standard button clicked; a value matching no choice gives the last choice's
  // answer, No for yes/no, or OK for a one-button box.
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Choice& c : choices)
    if (c.button == clicked) return c.answer;
  // Closed with Escape or the window's close button.
  return choices.size() > 1 ? choices.back().answer : kIdOk;
}

}  // namespace vellora::platform
