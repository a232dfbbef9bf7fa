// setup: installs or removes Vellora (installer/sequence.h). It reads
// vellview.ini from the current folder, where it also finds the files to
// copy and the licence. With quiet=1 it shows no window at all, writes
// every message to its log and says how it went in its exit status:
// 0 done, 1 failed, 2 ended without change.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/install_config.h"
#include "installer/qt_ui.h"
#include "installer/reporter.h"
#include "installer/sequence.h"
#include "platform/message_box.h"

using namespace vellora;

int main(int argc, char** argv) {
  installer::SetupRun run;
  run.kind = installer::systemKind();
  run.config = installer::loadInstallConfig(installer::kConfigFileName, run.kind);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  run.commandLine = installer::parseCommandLine(arguments);
  installer::Reporter reporter(run.config.quiet, run.config.logfile);
  run.reporter = &reporter;

  if (run.config.quiet) return installer::exitCodeOf(installer::runSetup(run));

  const bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY")) ||
                       (std::getenv("QT_QPA_PLATFORM") && *std::getenv("QT_QPA_PLATFORM"));
  if (!display) {
    std::fprintf(stderr,
                 "setup: no display to show the installer's windows on; for an install without windows "
                 "set quiet=1 in the [init] section of %s in this folder\n",
                 installer::kConfigFileName);
    return 2;
  }
  QApplication application(argc, argv);
  installer::QtMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  installer::QtInstallerUi ui;
  run.ui = &ui;
  return installer::exitCodeOf(installer::runSetup(run));
}
