// vellspool end to end, as a person runs it: set-up in a private root,
// printing, listing and cancelling jobs, and a port that runs out of room.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/monitor/monitor_fixture.h"

namespace vellora::testing {
namespace {

class VellspoolTest : public ::testing::TestWithParam<std::string> {
 protected:
  TempRoot root_;
  std::string bin(const char* name) { return programPath(name); }
};

TEST_P(VellspoolTest, MainJobPrintsIntoTheOutputFolder) {
  std::string out = root_.file("output");
  ASSERT_EQ(runProgram({"mkdir", "-p", out}), 0);
  std::string stdoutText, stderrText;
  ASSERT_EQ(runProgram(
                {bin("vellspool"), "setup", "--monitor", GetParam(), "DefaultSaveDir=" + out, "NextAction=1"},
                &stdoutText, &stderrText),
            0)
      << stderrText;
  EXPECT_NE(stdoutText.find("is ready"), std::string::npos);
  std::string sample = root_.file("sample.pdf");
  ASSERT_TRUE(writeFile(sample, pdfBytes(2, "sample")));
  ASSERT_EQ(runProgram({bin("vellspool"), "print", sample, "--title", "Microsoft Word - Report 3.doc"},
                       &stdoutText, &stderrText),
            0)
      << stderrText;
  EXPECT_EQ(stdoutText, "job 1 printed: " + out + "/Report 3.pdf\n");
  // The driver stage wrote the product's form of the same document.
  const std::string printed = readFile(out + "/Report 3.pdf");
  EXPECT_EQ(checkProductForm(printed), "");
  EXPECT_EQ(runProgram({"qpdf", "--check", out + "/Report 3.pdf"}, &stdoutText), 0);
  std::string printedText, sampleText;
  ASSERT_EQ(runProgram({"pdftotext", out + "/Report 3.pdf", "-"}, &printedText), 0);
  ASSERT_EQ(runProgram({"pdftotext", sample, "-"}, &sampleText), 0);
  EXPECT_EQ(printedText, sampleText);
  // Set-up copied the monitor into the system directory, as the installer does.
  EXPECT_EQ(access(root_.file("system/lib" + GetParam() + ".so").c_str(), R_OK), 0);
  // A second set-up finds everything in place.
  ASSERT_EQ(runProgram({bin("vellspool"), "setup", "--monitor", GetParam()}, &stdoutText), 0);
  EXPECT_NE(stdoutText.find("Printer [Tarnwick Vellora] not installed as it was already installed."),
            std::string::npos);
  ASSERT_EQ(runProgram({bin("vellspool"), "jobs"}, &stdoutText), 0);
  EXPECT_EQ(stdoutText.find("\n1 "), std::string::npos);  // the job is gone from the queue
}

TEST_P(VellspoolTest, CancelFromAnotherProcess) {
  std::string out = root_.file("output");
  runProgram({"mkdir", "-p", out});
  ASSERT_EQ(runProgram({bin("vellspool"), "setup", "--monitor", GetParam(), "DefaultSaveDir=" + out}), 0);
  EXPECT_NE(runProgram({bin("vellspool"), "cancel", "42"}), 0);
  std::string text;
  ASSERT_EQ(runProgram({bin("vellspool"), "jobs"}, &text), 0);
  EXPECT_EQ(text.find("\n42"), std::string::npos);
}

// A full disk (a small tmpfs as the output folder): WritePort returns FALSE,
// vellspool says the job did not print, no next action runs and no fragment
// is left.
TEST_P(VellspoolTest, ShortWriteIsNotAPrintedJob) {
  std::string out = root_.file("output");
  runProgram({"mkdir", "-p", out});
  if (geteuid() != 0 || runProgram({"mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", out}) != 0)
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  struct Unmount {
    std::string folder;
    ~Unmount() { runProgram({"umount", folder}); }
  } unmount{out};
  std::string recorder = root_.file("command");
  writeFile(recorder, "#!/bin/sh\ntouch \"$0.ran\"\n");
  chmod(recorder.c_str(), 0755);
  ASSERT_EQ(runProgram({bin("vellspool"), "setup", "--monitor", GetParam(), "DefaultSaveDir=" + out,
                        "NextAction=3", "ExecCmdLine=" + recorder + " %s"}),
            0);
  std::string big = root_.file("big.pdf");
  ASSERT_TRUE(writeFile(big, pdfBytes(600, "big")));
  ASSERT_GT(readFile(big).size(), 1024u * 1024u);
  std::string stdoutText, stderrText;
  int status =
      runProgram({bin("vellspool"), "print", big, "--title", "Word - Big.doc"}, &stdoutText, &stderrText);
  EXPECT_EQ(status, 1) << stdoutText << stderrText;
  EXPECT_NE(stdoutText.find("not printed: the port could not take all data"), std::string::npos)
      << stdoutText;
  EXPECT_NE(stderrText.find("writePort returning FALSE"), std::string::npos) << stderrText;
  usleep(500 * 1000);
  EXPECT_NE(access((recorder + ".ran").c_str(), F_OK), 0);
  // Nothing of the failed job is left.
  EXPECT_NE(access((out + "/Big.pdf").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, VellspoolTest, ::testing::Values("spoolq95", "spoolqnt"));

}  // namespace
}  // namespace vellora::testing
