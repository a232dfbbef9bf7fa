// The encrypt command, run as the vellencrypt program.
#include "security_test_util.h"
#include "tests/fixtures/pdf_fixture_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora {
namespace {

namespace fixtures = vellora::testing;
using fixtures::makeProductPdf;
using fixtures::readFile;
using fixtures::writeFile;
using securitytest::ProcessResult;
using securitytest::runProcess;
using TempDir = vellora::testing::TempRoot;

ProcessResult encryptCommand(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), fixtures::programPath("vellencrypt"));
  return runProcess(arguments);
}

std::vector<std::string> folderEntries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool isOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1 && text.rfind("encrypt: ", 0) == 0;
}

TEST(EncryptCommand, WritesTheRequestedProtection) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  fixtures::FixtureOptions options;
  options.links = {"http://example.com/"};
  ASSERT_TRUE(writeFile(in, makeProductPdf(options)));
  struct Case {
    std::vector<std::string> options;
    std::string password;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "", "R = 2\nP = -64\nUser password = \n"},
      {{"--user", "u", "--owner", "o", "--p", "-4", "--bits", "128"},
       "o",
       "R = 3\nP = -4\nUser password = u\n"},
      {{"--bits=40", "--owner=boss", "--p=-3904"}, "boss", "R = 2\nP = -3904\nUser password = \n"},
      {{"--p", "4294967292", "--bits", "128"}, "", "R = 3\nP = -4\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProcessResult r = encryptCommand(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ProcessResult shown = runProcess({"qpdf", "--show-encryption", "--password=" + c.password, out});
    EXPECT_NE(shown.out.find(c.expected), std::string::npos) << shown.out;
    EXPECT_EQ(runProcess({"qpdf", "--check", "--password=" + c.password, out}).exitCode, 0);
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"in.pdf", "out.pdf"}));
  }
}

TEST(EncryptCommand, InputAndOutputMayBeTheSameFile) {
  TempDir dir;
  const std::string file = dir.file("doc.pdf");
  const std::string input = makeProductPdf({});
  ASSERT_TRUE(writeFile(file, input));
  ProcessResult r = encryptCommand({file, file, "--user", "u"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(readFile(file), input);
  EXPECT_NE(runProcess({"qpdf", "--show-encryption", "--password=u", file}).out.find("R = 2"),
            std::string::npos);
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"doc.pdf"});
}

// A failure leaves an existing output as it was and no temporary file behind.
TEST(EncryptCommand, FailureKeepsTheOldOutput) {
  TempDir dir;
  const std::string good = makeProductPdf({});
  ASSERT_TRUE(writeFile(dir.file("notable.pdf"), good.substr(0, good.rfind("\nxref\n"))));
  ASSERT_TRUE(writeFile(dir.file("truncated.pdf"), good.substr(0, good.find("stream\n") + 20)));
  ASSERT_TRUE(writeFile(dir.file("out.pdf"), "precious"));
  for (const char* input : {"notable.pdf", "truncated.pdf", "missing.pdf"}) {
    SCOPED_TRACE(input);
    ProcessResult r = encryptCommand({dir.file(input), dir.file("out.pdf")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_EQ(readFile(dir.file("out.pdf")), "precious");
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"notable.pdf", "out.pdf", "truncated.pdf"}));
  }
  ASSERT_TRUE(writeFile(dir.file("in.pdf"), good));
  for (const std::string& out : {dir.file("no/such/folder/out.pdf"), dir.path()}) {
    ProcessResult r = encryptCommand({dir.file("in.pdf"), out});
    EXPECT_EQ(r.exitCode, 1) << out;
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
  }
  ProcessResult folderInput = encryptCommand({dir.path(), dir.file("x.pdf")});
  EXPECT_EQ(folderInput.exitCode, 1);
  EXPECT_TRUE(isOneLine(folderInput.err)) << folderInput.err;
  EXPECT_EQ(folderEntries(dir),
            (std::vector<std::string>{"in.pdf", "notable.pdf", "out.pdf", "truncated.pdf"}));
}

TEST(EncryptCommand, BadUsageIsExitTwo) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("in.pdf"), makeProductPdf({})));
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {in},
      {in, out, "extra"},
      {in, out, "--bits", "64"},
      {in, out, "--bits"},
      {in, out, "--frobnicate", "1"},
      {in, out, "--p", "abc"},
      {in, out, "--p", "99999999999"},
      {in, out, "--p", "-2147483649"},
      {in, out, "--p="},
  };
  for (const auto& args : cases) {
    ProcessResult r = encryptCommand(args);
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args.back());
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace vellora
