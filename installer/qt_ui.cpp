/*
 * Shows the installer's dialogs with Qt widgets. The licence and folder dialogs are built on the
 * stack on each call and run modally, and the dialog owns every widget added through its layouts.
 * QtProgress keeps one QProgressDialog alive from begin to end and pumps the event queue after
 * each change, so the window repaints while the install runs without an event loop. QtMessageBoxes
 * only hands the string loader and the installer's button text ids to the platform presenter.
 */
#include "installer/qt_ui.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "installer/strings.h"

namespace vellora::installer {

namespace {

QString text(int id) { return QString::fromStdString(loadString(id)); }
QString caption(int id) { return QString::fromStdString(withoutMnemonic(loadString(id))); }

}  // namespace

QtProgress::QtProgress() = default;
QtProgress::~QtProgress() = default;

void QtProgress::begin(const std::string& title, int steps) {
  // Each begin replaces any earlier dialog; with no cancel button there is nothing for the user to
  // stop.
  dialog_ = std::make_unique<QProgressDialog>();
  dialog_->setWindowTitle(QString::fromStdString(title));
  dialog_->setLabelText(QString::fromStdString(title));
  dialog_->setCancelButton(nullptr);
  dialog_->setRange(0, steps);
  // A minimum duration of 0 shows the window at once instead of after Qt's usual delay.
  dialog_->setMinimumDuration(0);
  dialog_->setValue(0);
  dialog_->show();
  // No event loop runs while files are copied, so processEvents here and in step is what lets the
  // window paint.
  QApplication::processEvents();
}

void QtProgress::step() {
  if (!dialog_) return;
  // More steps than announced keep the bar full rather than starting over.
  if (dialog_->value() < dialog_->maximum()) dialog_->setValue(dialog_->value() + 1);
  QApplication::processEvents();
}

// Resetting the pointer destroys the window; a step after end does nothing.
void QtProgress::end() { dialog_.reset(); }

bool QtInstallerUi::showLicence(const std::string& agreement) {
  QDialog dialog;
  dialog.setWindowTitle(caption(kStrLicenceCaption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(text(kStrLicenceIntro)));
  // Widgets made without a parent are reparented to the dialog when added to its layout, so the
  // dialog deletes them.
  auto* edit = new QPlainTextEdit(QString::fromStdString(agreement));
  edit->setObjectName(QStringLiteral("licence"));
  edit->setReadOnly(true);
  edit->setMinimumSize(520, 260);
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox;
  auto* accept = buttons->addButton(text(kStrAccept), QDialogButtonBox::AcceptRole);
  buttons->addButton(text(kStrDoNotAccept), QDialogButtonBox::RejectRole);
  // Accept is the default button, so Enter accepts; closing the window rejects the agreement.
  accept->setDefault(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  return dialog.exec() == QDialog::Accepted;
}

bool QtInstallerUi::chooseFolder(std::string& folder) {
  QDialog dialog;
  dialog.setWindowTitle(caption(kStrFolderCaption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(text(kStrFolderLabel));
  auto* edit = new QLineEdit(QString::fromStdString(folder));
  edit->setObjectName(QStringLiteral("installDir"));
  edit->setMinimumWidth(360);
  label->setBuddy(edit);
  auto* browse = new QPushButton(text(kStrBrowse));
  row->addWidget(label);
  row->addWidget(edit, 1);
  row->addWidget(browse);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(text(kStrOk));
  buttons->button(QDialogButtonBox::Cancel)->setText(text(kStrCancel));
  layout->addWidget(buttons);
  // The lambdas capture by reference and run only inside exec, while dialog and edit still exist.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString chosen = QFileDialog::getExistingDirectory(&dialog, caption(kStrChooseFolder), edit->text());
    // A cancelled folder chooser returns an empty string and leaves the typed text as it was.
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  // Ok with only blanks shows a message and keeps the dialog open instead of accepting.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (edit->text().trimmed().isEmpty()) {
      platform::showMessageBox(loadString(kStrNoDirectory), loadString(kStrMessageCaption), platform::kMbOk);
      return;
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The folder is changed only on acceptance, with surrounding blanks removed.
  folder = edit->text().trimmed().toStdString();
  return true;
}

QtMessageBoxes::QtMessageBoxes()
    : platform::QtMessageBoxPresenter(loadString, {kStrOk, kStrCancel, kStrYes, kStrNo}) {}

}  // namespace vellora::installer
