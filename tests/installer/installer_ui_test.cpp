// The installer's Qt dialogs on the offscreen platform: the licence
// agreement (accept and decline) and the install-folder dialog (OK with an
// empty folder is refused with its message and the dialog stays; Cancel).
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "installer/qt_ui.h"
#include "platform/message_box.h"

namespace {

using namespace vellora;

// Answers the modal dialogs as they come, one action each.
class Answerer {
 public:
  using Action = std::function<void(QWidget*)>;
  explicit Answerer(std::vector<Action> actions) : actions_(std::move(actions)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  std::vector<QString> boxTexts;
  std::size_t answered() const { return next_; }

 private:
  void tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->property("answered").toBool() || next_ >= actions_.size()) return;
    modal->setProperty("answered", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) boxTexts.push_back(box->text());
    actions_[next_++](modal);
  }
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  QTimer timer_;
};

QPushButton* buttonWithText(QWidget* dialog, const QString& text) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

// Clicked from the event loop, not from inside the answering timer: a
// click that opens a nested modal box must let the timer answer that too.
void click(QWidget* dialog, const QString& text) {
  QPushButton* button = buttonWithText(dialog, text);
  ASSERT_NE(button, nullptr) << text.toStdString();
  QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
}

TEST(InstallerUiTest, LicenceShowsTheAgreementAndAnswersAcceptOrDecline) {
  installer::QtInstallerUi ui;
  QString shown;
  Answerer decline({[&](QWidget* dialog) {
    shown = dialog->findChild<QPlainTextEdit*>(QStringLiteral("licence"))->toPlainText();
    EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("licence"))->isReadOnly());
    click(dialog, "I Do Not Accept");
  }});
  EXPECT_FALSE(ui.showLicence("The terms.\nLine two.\n"));
  EXPECT_EQ(shown, "The terms.\nLine two.\n");
  Answerer accept({[&](QWidget* dialog) { click(dialog, "I Accept"); }});
  EXPECT_TRUE(ui.showLicence("The terms."));
}

TEST(InstallerUiTest, FolderDialogRefusesAnEmptyFolderAndCancels) {
  installer::QtMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  installer::QtInstallerUi ui;
  std::string folder = "/opt/vellora";
  Answerer answers({
      [](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("installDir"));
        EXPECT_EQ(edit->text(), "/opt/vellora");
        edit->clear();
        click(dialog, "OK");
      },
      [](QWidget* box) { click(box, "OK"); },  // "You have not selected a directory."
      [](QWidget* dialog) {
        // The same dialog, still open: the box was its answer.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("installDir"));
        ASSERT_NE(edit, nullptr);
        edit->setText("/srv/vellora");
        click(dialog, "OK");
      },
  });
  // The folder dialog is answered again after the box: let it be found anew.
  QTimer reopen;
  reopen.setInterval(20);
  QObject::connect(&reopen, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !qobject_cast<QMessageBox*>(modal) && answers.answered() == 2) modal->setProperty("answered", false);
  });
  reopen.start();
  ASSERT_TRUE(ui.chooseFolder(folder));
  EXPECT_EQ(folder, "/srv/vellora");
  ASSERT_EQ(answers.boxTexts.size(), 1u);
  EXPECT_EQ(answers.boxTexts[0], "You have not selected a directory.");

  Answerer cancel({[](QWidget* dialog) { click(dialog, "Cancel"); }});
  EXPECT_FALSE(ui.chooseFolder(folder));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("LANGUAGE", "en", 1);  // the buttons are found by their English texts
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
