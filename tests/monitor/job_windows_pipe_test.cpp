// The job's windows over the pipe: the monitor's side against a stand-in
// helper (fake_ui_helper), a whole job through the real monitor with Cancel
// pressed in the helper, and the real Qt helper on the offscreen platform.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "monitor/job_windows.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_for.h"

namespace vellora::testing {
namespace {

using namespace vellora::monitor;

// Reads the file line by line with the line endings dropped; a file that cannot be opened gives an
// empty vector. The tests use it to read what the helper logged, one line per command it received.
std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class PipeWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TempRoot>();
    log_ = root_->file("helper.log");
    env_.set("FAKE_UI_LOG", log_);
    env_.set("LANGUAGE", "en");
  }
  // The plan is set before makePipeWindows so that it is already in the environment when the
  // helper is started.
  std::unique_ptr<JobWindows> windowsWith(const std::string& plan) {
    env_.set("FAKE_UI_PLAN", plan);
    return makePipeWindows(programPath("fake_ui_helper"));
  }
  // initialDir lies outside the temporary root, so a fallback result shows which folder was used.
  // With initialDir set, the fallback is initialDir plus proposedName (see HelperDeath...). With
  // initialDir cleared, it is fallbackDir plus proposedName (see HelperThatCannotStart...).
  SaveAsRequest request() const {
    SaveAsRequest r;
    r.filterDescription = "PDF Files";
    r.filterPattern = "*.PDF";
    r.proposedName = "Report 3.pdf";
    r.initialDir = "/home/someone/Last Dir";
    r.fallbackDir = root_->file("out");
    r.defaultExtension = ".pdf";
    return r;
  }

  ScopedEnv env_;
  std::unique_ptr<TempRoot> root_;
  std::string log_;
};

TEST_F(PipeWindowsTest, CancelInTheProgressDialogSetsTheJobsError) {
  std::atomic<int32_t> error{0};
  auto windows = windowsWith("progress=cancel");
  // A title with a tab, a line break and a backslash travels as one field.
  EXPECT_TRUE(windows->startProgress(&error, "Word - A\tB\nC\\D"));
  // Cancel reaches the job's error word asynchronously, so the test polls for it rather than
  // reading it once.
  EXPECT_TRUE(waitFor([&] { return error.load() != 0; }));
  windows->closeProgress();
  windows->end();
  // The title's tab, line break and backslash arrive as \t, \n and \\, so the field cannot split
  // the tab-separated line. end() sends quit last.
  EXPECT_EQ(linesOf(log_),
            std::vector<std::string>({"progress\tVellora\tYour PDF file is being generated...\tCancel\t"
                                      "Word - A\\tB\\nC\\\\D",
                                      "close-progress", "quit"}));
}

// With shown, closeProgress sends close-progress. With failed, no dialog exists, so only quit
// follows. In both cases progress(100) sends nothing, and the job's error stays 0.
TEST_F(PipeWindowsTest, ProgressWithoutCancelLeavesTheJobAlone) {
  // A dialog the helper could not make: the job goes on without one.
  struct Case {
    const char* plan;
    std::vector<std::string> sent;
  } cases[] = {{"progress=shown", {"progress", "close-progress", "quit"}},
               {"progress=failed", {"progress", "quit"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    // Removing the log keeps the second case's verbs apart from the first case's.
    unlink(log_.c_str());
    std::atomic<int32_t> error{0};
    auto windows = windowsWith(c.plan);
    EXPECT_TRUE(windows->startProgress(&error, "Word - Fine"));
    windows->progress(100);
    windows->closeProgress();
    windows->end();
    EXPECT_EQ(error.load(), 0);
    std::vector<std::string> verbs;
    // Keeps the text before the first tab. A line without a tab, such as quit, is kept whole
    // because find returns npos.
    for (const std::string& line : linesOf(log_)) verbs.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(verbs, c.sent);
  }
}

TEST_F(PipeWindowsTest, SaveAsReturnsTheChosenPathOrCancel) {
  std::string chosen;
  auto windows = windowsWith("saveas=/home/someone/Chosen name.pdf");
  EXPECT_EQ(windows->saveAs(request(), chosen), SaveAsResult::Chosen);
  EXPECT_EQ(chosen, "/home/someone/Chosen name.pdf");
  windows->end();
  // Only the title, filter description, pattern, proposed name and initial folder travel. The
  // fallback folder and default extension stay on the monitor's side.
  EXPECT_EQ(linesOf(log_)[0], "saveas\tSave As\tPDF Files\t*.PDF\tReport 3.pdf\t/home/someone/Last Dir");

  // A second windows object against a helper that answers cancel; chosen is not checked here.
  auto cancelling = windowsWith("saveas=cancel");
  EXPECT_EQ(cancelling->saveAs(request(), chosen), SaveAsResult::Cancelled);
}

TEST_F(PipeWindowsTest, WhatNextReturnsTheButtonChosen) {
  struct Case {
    const char* reply;
    int expected;
  } cases[] = {
      {"1003", kWhatNextView}, {"1004", kWhatNextSend}, {"1005", kWhatNextClose}, {"77", kWhatNextClose}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    auto windows = windowsWith(std::string("whatnext=") + c.reply);
    EXPECT_EQ(windows->whatNext("/out/Report 3.pdf"), c.expected);
  }
  EXPECT_EQ(
      linesOf(log_)[0],
      "whatnext\tVellora\tThe PDF file has been created:\t/out/Report 3.pdf\tWhat do you wish to do next?  "
      "\tView PDF\tSend PDF\tClose");
}

TEST_F(PipeWindowsTest, MessageBoxWaitsForItsAnswer) {
  auto windows = windowsWith("");
  // The log line shows that the second argument travels first, then the first, then the style as
  // its decimal number.
  windows->messageBox("Permission denied", "Error opening file: /x.pdf", kMbIconInformation);
  windows->end();
  EXPECT_EQ(linesOf(log_)[0], "message\tError opening file: /x.pdf\tPermission denied\t64");
}

TEST_F(PipeWindowsTest, HelperDeathLeavesTheRestOfTheJobHeadless) {
  // The helper exits when it receives whatnext. Everything after that runs without a helper:
  // whatNext answers close, saveAs falls back, and messageBox sends nothing.
  auto windows = windowsWith("whatnext=die");
  std::atomic<int32_t> error{0};
  EXPECT_TRUE(windows->startProgress(&error, "Word - Report"));
  windows->closeProgress();
  EXPECT_EQ(windows->whatNext("/out/Report.pdf"), kWhatNextClose);
  // No second helper: the save-as dialog falls back to the title-based name.
  std::string chosen;
  EXPECT_EQ(windows->saveAs(request(), chosen), SaveAsResult::Fallback);
  EXPECT_EQ(chosen, "/home/someone/Last Dir/Report 3.pdf");
  windows->messageBox("text", "caption", kMbOk);
  windows->end();
  // No quit line appears, because the helper was already gone when end() ran.
  EXPECT_EQ(linesOf(log_).size(), 3u);  // progress, close-progress, whatnext
  EXPECT_EQ(error.load(), 0);
}

TEST_F(PipeWindowsTest, HelperThatCannotStartLeavesTheJobHeadless) {
  struct Case {
    const char* label;
    std::string program;
    const char* plan;
  } cases[] = {{"missing program", root_->file("no-such-helper"), ""},
               {"exits before ready", programPath("fake_ui_helper"), "start=die"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env_.set("FAKE_UI_PLAN", c.plan);
    auto windows = makePipeWindows(c.program);
    std::atomic<int32_t> error{0};
    EXPECT_TRUE(windows->startProgress(&error, "Word - Report"));
    std::string chosen;
    SaveAsRequest r = request();
    // With initialDir cleared, the fallback name is built in fallbackDir.
    r.initialDir.clear();
    EXPECT_EQ(windows->saveAs(r, chosen), SaveAsResult::Fallback);
    EXPECT_EQ(chosen, root_->file("out") + "/Report 3.pdf");
    EXPECT_EQ(windows->whatNext("/out/Report.pdf"), kWhatNextClose);
    windows->closeProgress();
    windows->end();
    EXPECT_EQ(error.load(), 0);
  }
}

TEST_F(PipeWindowsTest, EnvironmentChoosesThePipe) {
  env_.set("FAKE_UI_PLAN", "whatnext=1004");
  // "qt:" followed by a path selects pipe windows backed by that program. "headless" selects
  // windows that start no helper and answer close.
  env_.set("VELLORA_MONITOR_UI", "qt:" + programPath("fake_ui_helper"));
  EXPECT_EQ(makeJobWindows()->whatNext("/out/x.pdf"), kWhatNextSend);
  env_.set("VELLORA_MONITOR_UI", "headless");
  EXPECT_EQ(makeJobWindows()->whatNext("/out/x.pdf"), kWhatNextClose);
  // The log holds only the first windows' whatnext and its quit.
  EXPECT_EQ(linesOf(log_).size(), 2u);  // whatnext, quit: the headless one started nothing
}

// A whole job through the real monitor: Cancel pressed in the helper while
// the job is being received discards it.
class PipeJobTest : public MonitorFixture {};

// Runs for each build named by the test parameter. The port asks for a what-next dialog, yet after
// Cancel none is shown.
TEST_P(PipeJobTest, CancelInTheHelperStopsTheJob) {
  std::string log = root_->file("helper.log");
  env_.set("FAKE_UI_LOG", log);
  // Cancel comes before the dialog is reported shown, so the first block
  // already meets it.
  env_.set("FAKE_UI_PLAN", "progress=cancel-first;whatnext=1003");
  setUpPrinter({{"SaveFilenameAction", "3"}, {"NextAction", "0"}});
  env_.set("VELLORA_MONITOR_UI", "qt:" + programPath("fake_ui_helper"));
  std::string title = "Word - Long.doc";
  JobRun run = runJob(&title, {"0123456789", "abcdefghij"});
  // Both writes still report success even though the job is being discarded.
  EXPECT_EQ(run.writes, std::vector<platform::BOOL>({platform::TRUE, platform::TRUE}));
  std::vector<std::string> lines = linesOf(log);
  // No what-next dialog after Cancel.
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 tests whether the line starts with the prefix.
  EXPECT_EQ(lines[0].rfind("progress\t", 0), 0u);
  EXPECT_EQ(lines[1], "close-progress");
  EXPECT_EQ(lines[2], "quit");
}

INSTANTIATE_TEST_SUITE_P(Builds, PipeJobTest, ::testing::Values("spoolq95", "spoolqnt"));

// The real helper on Qt's offscreen platform: every dialog answers, and
// its picture is saved (--screenshot answers the modal ones as dismissed).
TEST(VellmonuiTest, ShowsEveryWindowAndAnswers) {
  // Skipped when the helper is not built or not executable.
  std::string helper = programPath("vellmonui");
  if (access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "vellmonui not built (no Qt 6)";
  TempRoot root;
  std::string input = root.file("in.txt"), output = root.file("out.txt"), shots = root.file("shots");
  {
    std::ofstream in(input);
    in << "progress\tVellora\tYour PDF file is being generated...\tCancel\tWord - Report\n"
       << "close-progress\n"
       << "saveas\tSave As\tPDF Files\t*.PDF\tReport.pdf\t" << root.path() << "\n"
       << "whatnext\tVellora\tThe PDF file has been created:\t/out/Report.pdf\tWhat do you wish to do next?  "
          "\tView PDF\tSend PDF\tClose\n"
       << "message\tError\tPermission denied\t64\n"
       << "quit\n";
  }
  // Paths are wrapped in single quotes, so the temporary paths must not contain a quote. stderr is
  // discarded, and stdout collects the helper's replies.
  std::string command = "cat '" + input + "' | QT_QPA_PLATFORM=offscreen '" + helper + "' --screenshot '" +
                        shots + "' > '" + output + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // ready comes first, then one reply per command; quit has none. Save-as and what-next come back
  // dismissed (cancelled and 1005) because --screenshot answers the modal dialogs itself.
  EXPECT_EQ(linesOf(output),
            std::vector<std::string>({"ready", "progress-shown", "progress-closed", "saveas-cancelled",
                                      "whatnext\t1005", "message-closed"}));
  for (const char* shot : {"saveas", "whatnext", "message"}) {
    struct stat st {};
    EXPECT_EQ(stat((shots + "/" + shot + ".png").c_str(), &st), 0) << shot;
    // A size above 1000 bytes shows that a real picture was written, not an empty file.
    EXPECT_GT(st.st_size, 1000) << shot;
  }
}

}  // namespace
}  // namespace vellora::testing
