// vellview: shows a printed PDF (-nav, -docname, -port, -printer) with Save
// As, Send, Archive, Edit, Options and Help, and deletes the file it was
// started with when its window closes; with -config it shows only the
// options sheet. Exit code 1 after the window closed, 0 otherwise.
#include <QApplication>

#include "options/qt_dialogs.h"
#include "platform/message_box.h"
#include "viewer/command_line.h"
#include "viewer/viewer_program.h"

using namespace vellora;

int main(int argc, char** argv) {
  viewer::ViewerState state;
  // Read before Qt takes its own options out of argv.
  viewer::readOptions(viewer::commandLineFromArguments(argc, argv), state);

  QApplication app(argc, argv);
  QApplication::setApplicationName("vellview");
  QApplication::setDesktopFileName("vellview");
  options::QtMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  return viewer::runViewerProgram(state);
}
