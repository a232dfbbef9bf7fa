// vellmonui: the windows of one print job, shown for the port monitor,
// which starts this program and speaks to it over its standard input and
// output. The protocol is described at the top of
// monitor/job_windows_pipe.cpp: one message per line, TAB between fields,
// backslash escapes; the texts come from the monitor.
//
// Options:
//   --screenshot DIR  for a person or a test to look at the windows: every
//                     window, once shown, is saved as DIR/<verb>.png (and,
//                     on a real display, the whole screen as
//                     DIR/<verb>-screen.png); a modal dialog is then
//                     answered as if dismissed (save-as cancelled,
//                     what-next Close, message OK).
//   --grab-screen FILE  saves the whole screen as a PNG file and ends (to
//                     look at the windows of a real job).
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Fields = std::vector<QString>;

QString escapeField(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == u'\\')
      out += QStringLiteral("\\\\");
    else if (c == u'\t')
      out += QStringLiteral("\\t");
    else if (c == u'\n')
      out += QStringLiteral("\\n");
    else if (c == u'\r')
      out += QStringLiteral("\\r");
    else
      out += c;
  }
  return out;
}

Fields splitLine(const std::string& line) {
  std::vector<std::string> raw(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      raw.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      raw.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      raw.back() += c;
    }
  }
  Fields fields;
  for (const std::string& r : raw)
    fields.push_back(QString::fromUtf8(r.data(), static_cast<qsizetype>(r.size())));
  return fields;
}

QString field(const Fields& f, size_t i) { return i < f.size() ? f[i] : QString(); }

void centreOnScreen(QWidget* w) {
  w->adjustSize();
  QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  QRect frame = w->frameGeometry();
  int x = area.x() + (area.width() - frame.width()) / 2;
  int y = area.y() + (area.height() - frame.height()) / 2;
  w->move(qMax(area.x(), x), qMax(area.y(), y));
}

void bringToFront(QWidget* w) {
  w->show();
  w->raise();
  w->activateWindow();
}

Qt::WindowFlags fixedDialogFlags() {
  // A caption but no system menu or close box: the job decides when these end.
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
}

// Only its three buttons end the what-next dialog.
class WhatNextDialog : public QDialog {
 public:
  WhatNextDialog() : QDialog(nullptr, fixedDialogFlags()) {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class Helper {
 public:
  explicit Helper(QString screenshotDir)
      : shots_(std::move(screenshotDir)), input_(0, QSocketNotifier::Read) {
    QObject::connect(&input_, &QSocketNotifier::activated, [this] { readInput(); });
  }

  void send(const Fields& fields) {
    QString line;
    for (size_t i = 0; i < fields.size(); ++i)
      line += (i ? QStringLiteral("\t") : QString()) + escapeField(fields[i]);
    QByteArray bytes = line.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(1, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (n <= 0) finish();  // the monitor is gone
      done += n;
    }
  }

 private:
  // A modal dialog runs a nested event loop, so this can be re-entered:
  // the outermost call handles the lines in order, and the end of the input
  // ends the program only after the lines before it.
  void readInput() {
    char buffer[4096];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) {
      ended_ = true;
      input_.setEnabled(false);
    } else {
      pending_.append(buffer, static_cast<size_t>(n));
    }
    if (busy_) return;
    busy_ = true;
    size_t eol;
    while ((eol = pending_.find('\n')) != std::string::npos) {
      Fields fields = splitLine(pending_.substr(0, eol));
      pending_.erase(0, eol + 1);
      handle(fields);
    }
    busy_ = false;
    if (ended_) finish();
  }

  void handle(const Fields& f) {
    const QString& verb = f[0];
    if (verb == u"progress")
      showProgress(f);
    else if (verb == u"close-progress")
      closeProgress();
    else if (verb == u"saveas")
      saveAs(f);
    else if (verb == u"whatnext")
      whatNext(f);
    else if (verb == u"message")
      message(f);
    else if (verb == u"quit")
      finish();
  }

  // Ends at once, even from inside a modal dialog.
  [[noreturn]] void finish() {
    std::fflush(nullptr);
    ::_exit(0);
  }

  void showProgress(const Fields& f) {
    if (progress_) closeProgressWindow();
    auto* dialog = new QDialog(nullptr, fixedDialogFlags());
    dialog->setWindowTitle(field(f, 1));
    auto* text = new QLabel(field(f, 2));
    auto* animation = new QProgressBar;  // runs without end, like the original's clip
    animation->setRange(0, 0);
    animation->setTextVisible(false);
    animation->setFixedWidth(110);
    auto* cancel = new QPushButton(field(f, 3));
    cancel->setDefault(true);
    auto* top = new QHBoxLayout;
    top->addWidget(text, 1);
    top->addSpacing(12);
    top->addWidget(animation);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cancel);
    bottom->addStretch();
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->addLayout(top);
    layout->addSpacing(14);
    layout->addLayout(bottom);
    dialog->setToolTip(field(f, 4));  // the document's title
    dialog->setMinimumWidth(340);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Cancel or Escape: the job is discarded.
    QObject::connect(dialog, &QDialog::rejected, [this, dialog] {
      if (progress_ != dialog) return;
      progress_ = nullptr;
      dialog->deleteLater();
      send({QStringLiteral("progress-cancelled")});
    });
    progress_ = dialog;
    centreOnScreen(dialog);
    bringToFront(dialog);
    send({QStringLiteral("progress-shown")});
    if (!shots_.isEmpty()) {
      QPointer<QDialog> watched(dialog);
      QTimer::singleShot(400, [this, watched] {
        if (watched) screenshot(watched, QStringLiteral("progress"));
      });
    }
  }

  void closeProgressWindow() {
    QDialog* dialog = progress_;
    progress_ = nullptr;
    dialog->hide();
    dialog->deleteLater();
  }

  void closeProgress() {
    if (progress_) closeProgressWindow();
    send({QStringLiteral("progress-closed")});
  }

  void saveAs(const Fields& f) {
    QString startDir = field(f, 5);
    if (startDir.isEmpty() || !QDir(startDir).exists()) startDir = QDir::homePath();
    QFileDialog dialog(nullptr, field(f, 1), startDir);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, !shots_.isEmpty());
    // "*.PDF" finds "report.pdf" too, as on the original's file system.
    QString pattern = field(f, 3);
    QString patterns = pattern;
    if (pattern.toLower() != pattern) patterns += u' ' + pattern.toLower();
    dialog.setNameFilter(field(f, 2) + QStringLiteral(" (") + patterns + u')');
    if (!field(f, 4).isEmpty()) dialog.selectFile(field(f, 4));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.show();
    centreOnScreen(&dialog);
    bringToFront(&dialog);
    autoAnswer(&dialog, QStringLiteral("saveas"), [&dialog] { dialog.reject(); });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      send({QStringLiteral("saveas-chosen"), dialog.selectedFiles().first()});
    else
      send({QStringLiteral("saveas-cancelled")});
  }

  void whatNext(const Fields& f) {
    WhatNextDialog dialog;
    dialog.setWindowTitle(field(f, 1));
    auto* created = new QLabel(field(f, 2));
    created->setAlignment(Qt::AlignCenter);
    // A long path is shortened in the middle (whole in its tip), so the
    // dialog stays within the screen.
    auto* path = new QLabel;
    int room = 560;
    if (QScreen* screen = QGuiApplication::primaryScreen())  // a dialog gets at most 2/3 of the screen
      room = qMin(room, screen->availableGeometry().width() * 2 / 3 - 80);
    path->setText(path->fontMetrics().elidedText(field(f, 3), Qt::ElideMiddle, room));
    path->setToolTip(field(f, 3));
    path->setAlignment(Qt::AlignCenter);
    path->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setMargin(3);
    path->setMinimumWidth(320);
    auto* question = new QLabel(field(f, 4).trimmed());
    question->setAlignment(Qt::AlignCenter);
    auto* buttons = new QHBoxLayout;
    const int ids[] = {1003, 1004, 1005};
    for (int i = 0; i < 3; ++i) {
      auto* button = new QPushButton(field(f, 5 + static_cast<size_t>(i)));
      int id = ids[i];
      QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, id] { dialog.done(id); });
      if (id == 1003) button->setDefault(true);
      buttons->addStretch();
      buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(created);
    layout->addWidget(path);
    layout->addSpacing(10);
    layout->addWidget(question);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    centreOnScreen(&dialog);
    bringToFront(&dialog);
    autoAnswer(&dialog, QStringLiteral("whatnext"), [&dialog] { dialog.done(1005); });
    int choice = dialog.exec();
    send({QStringLiteral("whatnext"), QString::number(choice)});
  }

  void message(const Fields& f) {
    QMessageBox box;
    box.setWindowTitle(field(f, 1));
    box.setText(field(f, 2));
    switch (field(f, 3).toUInt() & 0xF0) {
      case 0x10: box.setIcon(QMessageBox::Critical); break;
      case 0x20: box.setIcon(QMessageBox::Question); break;
      case 0x30: box.setIcon(QMessageBox::Warning); break;
      case 0x40: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    centreOnScreen(&box);
    bringToFront(&box);
    autoAnswer(&box, QStringLiteral("message"), [&box] { box.accept(); });
    box.exec();
    send({QStringLiteral("message-closed")});
  }

  // Screenshot mode: look, then answer the modal dialog as if dismissed.
  template <typename Answer>
  void autoAnswer(QWidget* w, const QString& name, Answer answer) {
    if (shots_.isEmpty()) return;
    QTimer::singleShot(400, w, [this, w, name, answer] {
      screenshot(w, name);
      answer();
    });
  }

  void screenshot(QWidget* w, const QString& name) {
    QDir().mkpath(shots_);
    w->grab().save(shots_ + u'/' + name + QStringLiteral(".png"));
    if (QGuiApplication::platformName() == u"xcb" && QGuiApplication::primaryScreen())
      QGuiApplication::primaryScreen()->grabWindow(0).save(shots_ + u'/' + name +
                                                           QStringLiteral("-screen.png"));
  }

  QString shots_;
  QSocketNotifier input_;
  std::string pending_;
  bool busy_ = false;
  bool ended_ = false;
  QDialog* progress_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  // The toolkit's own texts (the file dialog's buttons and labels) in the
  // user's language, where its translations are installed.
  QTranslator translator;
  if (translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&translator);
  QString shots;
  QStringList args = QApplication::arguments();
  for (qsizetype i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == u"--screenshot") shots = args[i + 1];
    if (args[i] == u"--grab-screen") {
      QScreen* screen = QGuiApplication::primaryScreen();
      return screen && screen->grabWindow(0).save(args[i + 1]) ? 0 : 1;
    }
  }
  Helper helper(shots);
  helper.send({QStringLiteral("ready")});
  return app.exec();
}
