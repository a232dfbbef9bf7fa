// Starts the viewer the way vellview does (same command line, same
// program) and reports, in milliseconds since the process began:
//   first_paint  the first page's text on the screen
// then scrolls the document a line step at a time over its first pages and
// reports the median and the slowest repaint of the pane ("frame").
// The shown file is deleted on close, as vellview does: give it a copy.
//
//   viewer_first_paint -nav=FILE [other vellview options]
#include <time.h>

#include <QApplication>
#include <QImage>
#include <QPdfView>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "viewer/command_line.h"
#include "viewer/viewer_frame.h"
#include "viewer/viewer_program.h"

using namespace vellora;

namespace {

// Milliseconds since the kernel started this process.
double sinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 0; i < 22 && stat >> field; ++i) {
  }
  double startSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - startSeconds) * 1000.0;
}

bool showsText(QWidget* viewport) {
  QImage image = viewport->grab().toImage();
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      QRgb p = image.pixel(x, y);
      if (qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  double atMain = sinceProcessStart();
  viewer::ViewerState state;
  viewer::readOptions(viewer::commandLineFromArguments(argc, argv), state);
  QApplication app(argc, argv);
  double atQt = sinceProcessStart();
  QTimer poll;
  return viewer::runViewerProgram(state, [&](viewer::ViewerFrame& frame) {
    std::printf("main_ms %.1f\nqt_ready_ms %.1f\nwindow_shown_ms %.1f\n", atMain, atQt, sinceProcessStart());
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QPdfView* view = frame.documentView();
      if (!showsText(view->viewport())) return;
      poll.stop();
      std::printf("first_paint_ms %.1f\n", sinceProcessStart());
      QScrollBar* bar = view->verticalScrollBar();
      std::vector<double> frames;
      for (int step = 0; step < 400 && bar->value() < bar->maximum(); ++step) {
        bar->setValue(bar->value() + bar->singleStep() * 3);
        auto begin = std::chrono::steady_clock::now();
        view->viewport()->repaint();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
      }
      std::sort(frames.begin(), frames.end());
      if (!frames.empty()) {
        std::printf("frame_median_ms %.2f\nframe_max_ms %.2f\nframes %zu\n", frames[frames.size() / 2],
                    frames.back(), frames.size());
      }
      std::fflush(stdout);
      frame.close();
    });
    poll.start();
  });
}
