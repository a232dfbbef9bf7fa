// The job pipeline through both builds: save actions and file names, the
// @file indirection, the record reset, the job check, Cancel.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

using namespace vellora::platform;

// Adds a substring search over the transcript, for messages whose tail, such as a system error
// text, is not fixed.
class MonitorJobTest : public MonitorFixture {
 protected:
  bool transcriptHas(const std::string& text) const {
    for (const std::string& line : transcript())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// One row of the naming table: the SaveFilenameAction value, a title (null starts the document
// without one), port values written as text or numbers before the job, and the only file name
// expected in out_.
struct NamingCase {
  const char* label;
  uint32_t action;
  const char* title;  // null: no title
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::pair<std::string, uint32_t>> numbers;
  const char* expected;  // file name in the output folder
};

// Each case first resets the port key (folder, no extension, no trim character, empty default
// name), so values from the previous case never carry over.
TEST_P(MonitorJobTest, SaveActionsAndFileNames) {
  setUpPrinter({});
  std::string names = root_->file("names.txt");
  // The '@' case takes the first line of this file. The expected "weekly.pdf" shows that the
  // trailing spaces, tab and CR are dropped.
  writeFile(names, "weekly.pdf   \t\r\nsecond line\n");
  // The rows show the rules through their outputs. A three-letter extension such as ".doc" or
  // ".xls" is replaced, while ".text" and ".json" are kept and gain ".pdf". '/' and ':' become
  // '_'. The title up to the trim character and following space is dropped unless TrimNameChar is
  // 0. "-" alone leaves just ".pdf".
  const NamingCase cases[] = {
      {"title", 2, "Microsoft Word - Report 3.doc", {}, {}, "Report 3.pdf"},
      {"slash and colon", 2, "a/b:c", {}, {}, "a_b_c.pdf"},
      {"long extension kept", 2, "notes.text", {}, {}, "notes.text.pdf"},
      {"only the trim character", 2, "-", {}, {}, ".pdf"},
      {"four-letter extension", 2, "data.json", {}, {}, "data.json.pdf"},
      {"NUL never trims",
       2,
       "Microsoft Word - Report 3.doc",
       {},
       {{"TrimNameChar", 0}},
       "Microsoft Word - Report 3.pdf"},
      {"own extension", 2, "Report 3.doc", {{"DefaultExtension", ".x1"}}, {}, "Report 3.x1"},
      {"title with wait", 3, "Excel - Budget.xls", {}, {}, "Budget.pdf"},
      {"default name", 1, "ignored", {{"DefaultSaveFilename", "fixed name.pdf"}}, {}, "fixed name.pdf"},
      {"@ indirection", 1, "ignored", {{"DefaultSaveFilename", "@" + names}}, {}, "weekly.pdf"},
      {"@ file missing keeps the @ form", 1, "x", {{"DefaultSaveFilename", "@nofile"}}, {}, "@nofile"},
      {"trailing slash in folder", 2, "Word - Two.doc", {{"DefaultSaveDir", out_ + "/"}}, {}, "Two.pdf"},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.label);
    settings::SettingsKey key = portKey();
    key.writeNumber("SaveFilenameAction", c.action);
    key.writeText("DefaultSaveDir", out_);
    key.deleteValue("DefaultExtension");
    key.deleteValue("TrimNameChar");
    key.writeText("DefaultSaveFilename", "");
    for (const auto& [name, value] : c.texts) key.writeText(name, value);
    for (const auto& [name, value] : c.numbers) key.writeNumber(name, value);
    std::string title = c.title ? c.title : "";
    // The payload is split at byte 100, so the saved file must join two WritePort blocks in order.
    std::string data = pdfBytes(1, c.label);
    JobRun run = runJob(c.title ? &title : nullptr, {data.substr(0, 100), data.substr(100)});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.writes, std::vector<BOOL>({TRUE, TRUE}));
    EXPECT_EQ(readFile(out_ + "/" + c.expected), data);
    // The folder must hold exactly this one file. It is then deleted so the next case's count
    // starts at zero.
    EXPECT_EQ(listFolder(out_).size(), 1u);
    unlink((out_ + "/" + c.expected).c_str());
  }
}

// Both jobs use the same seed, so the first random number repeats. The second file must get
// another name instead of replacing the first, leaving two numeric ".pdf" names no greater than
// 32767.
TEST_P(MonitorJobTest, RandomNamesAreNumbersAndNeverReplaceEachOther) {
  setUpPrinter({{"SaveFilenameAction", "4"}});
  env_.set("VELLORA_MONITOR_SEED", "1234");
  std::string title = "whatever";
  runJob(&title, {"first"});
  runJob(&title, {"second"});  // same seed, same first number
  std::vector<std::string> files = listFolder(out_);
  ASSERT_EQ(files.size(), 2u);
  std::string contents;
  for (const std::string& f : files) {
    ASSERT_GT(f.size(), 4u);
    std::string number = f.substr(0, f.size() - 4);
    EXPECT_EQ(f.substr(f.size() - 4), ".pdf");
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << f;
    EXPECT_LE(std::stoul(number), 32767u);
    contents += readFile(out_ + "/" + f);
  }
  // Files are listed in sorted name order, not job order, so either concatenation is accepted.
  EXPECT_TRUE(contents == "firstsecond" || contents == "secondfirst");
}

// With no title, actions 2 and 5 give no file name. The scripted UI records the error, WritePort
// still reports each 4-byte block fully taken, and the job is cancelled.
TEST_P(MonitorJobTest, NoFileNameMeansErrorBoxAndTheJobLeavesTheQueue) {
  setUpPrinter({});
  scriptUi({});
  for (uint32_t action : {2u, 5u}) {
    SCOPED_TRACE(action);
    portKey().writeNumber("SaveFilenameAction", action);
    JobRun run = runJob(nullptr, {"data", "more"}, "PDFPORT1:", "Tarnwick Vellora", [&](DWORD id) {
      PrinterHandle printer;
      JobInfo job;
      ASSERT_TRUE(openPrinter("Tarnwick Vellora", printer));
      // WritePort consumed the data and cancelled the job.
      EXPECT_TRUE(!getJob(printer, id, 1, job) || (job.status & kJobStatusDeleting));
    });
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.writes, std::vector<BOOL>({TRUE, TRUE}));
    EXPECT_EQ(run.written, std::vector<DWORD>({4, 4}));
    // With action 2 the message shows the folder followed by an empty name ("<out>/:"). With
    // action 5 it shows only the empty name.
    EXPECT_TRUE(transcriptHas(action == 2 ? "message: Error opening file: " + out_ + "/:"
                                          : "message: Error opening file: :"));
  }
  // After both runs there is no file and no job left in any queue.
  EXPECT_TRUE(listFolder(out_).empty());
  std::vector<JobInfo> left;
  enumAllJobs(left);
  EXPECT_TRUE(left.empty());
}

// Four scripted Save As answers. "report" gains ".pdf", "upper.PDF" is kept as typed, a bare
// ".pdf" becomes ".pdf.pdf", and cancel saves nothing.
TEST_P(MonitorJobTest, SaveAsDialogFilterLastDirAndExtensionRule) {
  setUpPrinter({{"SaveFilenameAction", "0"}});
  std::string chosen = root_->file("chosen");
  mkdir(chosen.c_str(), 0755);
  scriptUi({"saveas=" + chosen + "/report", "saveas=" + chosen + "/upper.PDF", "saveas=" + chosen + "/.pdf",
            "saveas=cancel"});
  std::string title = "Word - Report 3.doc";
  runJob(&title, {"one"});
  runJob(&title, {"two"});
  runJob(&title, {"three"});
  JobRun cancelled = runJob(&title, {"four"});
  // A cancelled dialog still lets WritePort accept the block.
  EXPECT_EQ(cancelled.writes, std::vector<BOOL>({TRUE}));
  EXPECT_EQ(listFolder(chosen), std::vector<std::string>({".pdf.pdf", "report.pdf", "upper.PDF"}));
  EXPECT_EQ(readFile(chosen + "/report.pdf"), "one");
  // LastDir records the chosen folder. The first dialog line has an empty initial folder, and the
  // second starts in LastDir.
  EXPECT_EQ(portKey().readText("LastDir"), chosen);
  std::vector<std::string> lines = transcript();
  ASSERT_GE(lines.size(), 2u);
  // The dialog line holds the filter, the name suggested from the trimmed title and the initial
  // folder, then the answer after " -> ".
  EXPECT_EQ(lines[0], "saveas: PDF Files|*.PDF|Report 3.pdf| -> " + chosen + "/report");
  EXPECT_EQ(lines[1].rfind("saveas: PDF Files|*.PDF|Report 3.pdf|" + chosen + " -> ", 0), 0u) << lines[1];
}

// Under the headless UI, action 0 saves under the title name in DefaultSaveDir and never writes
// LastDir.
TEST_P(MonitorJobTest, HeadlessSaveAsKeepsTheJobUnderItsTitle) {
  setUpPrinter({{"SaveFilenameAction", "0"}});
  std::string title = "Word - Minutes.doc";
  runJob(&title, {"minutes"});
  EXPECT_EQ(readFile(out_ + "/Minutes.pdf"), "minutes");
  EXPECT_EQ(portKey().readText("LastDir", "unset"), "unset");
}

// A random-name job runs first, then one with SaveFilenameAction deleted.
TEST_P(MonitorJobTest, EveryJobStartsFromAClearedRecord) {
  setUpPrinter({{"SaveFilenameAction", "4"}});
  scriptUi({"saveas=cancel"});
  std::string title = "t";
  runJob(&title, {"random"});
  // Without the value the next job must ask (action 0), not inherit 4.
  portKey().deleteValue("SaveFilenameAction");
  JobRun run = runJob(&title, {"asked"});
  // Only the first job's file exists, and the transcript holds a single Save As line. So the
  // second job asked and was cancelled instead of reusing action 4.
  EXPECT_EQ(listFolder(out_).size(), 1u);
  EXPECT_EQ(transcript().size(), 1u);
  EXPECT_EQ(transcript()[0].rfind("saveas:", 0), 0u);
}

// With NextAction 2 the recorder is run on the saved file only for a job that passes the check at
// EndDocPort. Paused, cancelled, removed or failed jobs get no run and leave no file.
TEST_P(MonitorJobTest, JobCheckDecidesWhetherTheNextActionRuns) {
  std::string opener = makeRecorder("opener");
  env_.set("VELLORA_SHELL_OPEN", opener);
  setUpPrinter({{"NextAction", "2"}});
  struct Case {
    const char* label;
    std::function<void(PrinterHandle&, DWORD)> act;
    bool printed;
  };
  const Case cases[] = {
      {"paused", [](PrinterHandle& p, DWORD id) { setJob(p, id, kJobControlPause); }, false},
      {"deleted", [](PrinterHandle& p, DWORD id) { setJob(p, id, kJobControlCancel); }, false},
      {"not found", [](PrinterHandle& p, DWORD id) { removeJob(p, id); }, false},
      {"in error", [](PrinterHandle& p, DWORD id) { setJobStatus(p, id, kJobStatusError, 0); }, false},
      {"printed", [](PrinterHandle&, DWORD) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Earlier args are removed so a previous case's run cannot satisfy this one.
    unlink((opener + ".args").c_str());
    std::string title = std::string("Word - ") + c.label;
    runJob(&title, {"data"}, "PDFPORT1:", "Tarnwick Vellora", [&](DWORD id) {
      PrinterHandle printer;
      ASSERT_TRUE(openPrinter("Tarnwick Vellora", printer));
      c.act(printer, id);
    });
    // Cases that must not run the program get a short wait, since only absence is checked.
    std::vector<std::string> args = recordedArgs(opener, c.printed ? 20000 : 500);
    if (c.printed)
      EXPECT_EQ(args, std::vector<std::string>({out_ + "/" + c.label + ".pdf"}));
    else
      EXPECT_TRUE(args.empty());
    // Only a job that printed leaves its file.
    if (c.printed)
      EXPECT_EQ(readFile(out_ + "/" + c.label + ".pdf"), "data");
    else
      EXPECT_TRUE(listFolder(out_).empty());
  }
}

// The script answer "progress=cancel-at=10" cancels from the progress dialog. WritePort still
// accepts all three 10-byte blocks, yet no file stays and the recorder never runs.
TEST_P(MonitorJobTest, CancelInTheProgressDialogStopsTheJob) {
  std::string opener = makeRecorder("opener");
  env_.set("VELLORA_SHELL_OPEN", opener);
  setUpPrinter({{"SaveFilenameAction", "3"}, {"NextAction", "2"}});
  scriptUi({"progress=cancel-at=10"});
  std::string title = "Word - Long.doc";
  JobRun run = runJob(&title, {"0123456789", "abcdefghij", "klmnopqrst"});
  EXPECT_EQ(run.writes, std::vector<BOOL>({TRUE, TRUE, TRUE}));
  EXPECT_EQ(run.written, std::vector<DWORD>({10, 10, 10}));
  // Nothing of the cancelled job stays; nothing follows.
  EXPECT_TRUE(listFolder(out_).empty());
  EXPECT_TRUE(recordedArgs(opener, 500).empty());
  std::vector<std::string> lines = transcript();
  // The transcript must be exactly the dialog's open, cancel, close and end, with nothing after
  // it.
  EXPECT_EQ(lines,
            std::vector<std::string>({"progress: Word - Long.doc", "cancel", "progress closed", "end"}));
}

// When the job UI cannot start, the block is still accepted, no file is left and an error message
// is recorded.
TEST_P(MonitorJobTest, JobUiThatCannotStartDiscardsTheJob) {
  setUpPrinter({{"SaveFilenameAction", "3"}});
  scriptUi({"progress=fail"});
  std::string title = "Word - Lost.doc";
  JobRun run = runJob(&title, {"data"});
  EXPECT_EQ(run.writes, std::vector<BOOL>({TRUE}));
  EXPECT_TRUE(listFolder(out_).empty());
  EXPECT_TRUE(transcriptHas("message: Failed to create ui thread:"));
}

// Each test runs once per build name. GetParam() selects the library that setUpPrinter registers.
INSTANTIATE_TEST_SUITE_P(Builds, MonitorJobTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
