// The viewer without a display: the command line, the start-up settings,
// the protected copy, Save As's name rule, the outgoing copy's free name,
// Send through the fake MAPI provider, Archive with a fake archive client
// and a recorded pdftotext, and which files open.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "options/shell_open.h"
#include "platform/message_box.h"
#include "settings/registry_layout.h"
#include "settings/security_values.h"
#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/recorded_argv.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait_for.h"
#include "viewer/command_line.h"
#include "viewer/document_actions.h"
#include "viewer/startup.h"
#include "viewer/strings.h"

using namespace vellora;
using namespace vellora::viewer;
using vellora::testing::fileExists;
using vellora::testing::FixtureOptions;
using vellora::testing::programPath;
using vellora::testing::readFile;
using vellora::testing::runProgram;
using vellora::testing::ScopedEnv;
using vellora::testing::splitLines;
using vellora::testing::TempRoot;
using vellora::testing::writeFile;
using vellora::testing::writeProductPdf;
namespace port = vellora::settings::port;
using Lines = std::vector<std::string>;

namespace {

// Each case parses one raw line into a fresh ViewerState. The empty line shows that portName
// starts as "PDFPORT1:", while a bare "-port" with nothing after it clears it to empty.
TEST(CommandLine, OptionsAsTheTokenizerReadsThem) {
  struct Case {
    const char* line;
    const char* nav;
    const char* docName;
    const char* portName;
    bool config;
  };
  // In "-nav -docname" the token after -nav is its value even though it looks like an option, so
  // navPath becomes "-docname" and docName stays empty.
  const Case cases[] = {
      {R"(-nav="/tmp/My Files/a b.pdf" -docname="Report 3")", "/tmp/My Files/a b.pdf", "Report 3",
       "PDFPORT1:", false},
      {"-DOCNAME=x", "", "x", "PDFPORT1:", false},         // options ignore case
      {R"(-docname="a=b")", "", "a", "PDFPORT1:", false},  // "=" ends a value, also inside quotes
      {"-port", "", "", "", false},                        // a missing value leaves it empty
      {"", "", "", "PDFPORT1:", false},
      {"-config -nav=/x.pdf", "/x.pdf", "", "PDFPORT1:", true},
      {"-nav /x.pdf", "/x.pdf", "", "PDFPORT1:", false},                        // a blank separates like "="
      {"junk -nav=/a.pdf more -nav=/b.pdf", "/b.pdf", "", "PDFPORT1:", false},  // the last one counts
      {"-nav -docname", "-docname", "", "PDFPORT1:", false},  // a value is the next token, whatever it is
      {"-nav=\t\"\"  -docname=t", "", "t", "PDFPORT1:", false},
      {"-port=PDFPORT2: -printer=\"Other Printer\"", "", "", "PDFPORT2:", false},
  };
  for (const Case& c : cases) {
    ViewerState state;
    readOptions(c.line, state);
    EXPECT_EQ(state.navPath, c.nav) << c.line;
    EXPECT_EQ(state.docName, c.docName) << c.line;
    EXPECT_EQ(state.portName, c.portName) << c.line;
    EXPECT_EQ(state.configMode, c.config) << c.line;
  }
  // Case has no printer field, so the -printer value is checked on its own, from the same line as
  // the table's last case.
  ViewerState printer;
  readOptions("-port=PDFPORT2: -printer=\"Other Printer\"", printer);
  EXPECT_EQ(printer.printerName, "Other Printer");
}

// The path is 3009 characters long ("/tmp/" plus 3000 plus ".pdf") and must come back whole,
// without its quotes.
TEST(CommandLine, LongTokensAreKeptWhole) {
  std::string path = "/tmp/" + std::string(3000, 'p') + ".pdf";
  ViewerState state;
  readOptions("-nav=\"" + path + "\"", state);
  EXPECT_EQ(state.navPath, path);
}

// The system has split and unquoted the line the monitor wrote; what the
// viewer rebuilds from argv must read back the same values.
TEST(CommandLine, ArgumentsReadAsTheLineTheyCameFrom) {
  struct Case {
    std::vector<const char*> argv;
    const char* nav;
    const char* docName;
  };
  // Example: "-nav" and "/tmp/a b.pdf" arrive as separate elements, and the rebuilt line must keep
  // the blank inside the value so that readOptions yields the whole path; a tab inside a value
  // must survive the same way.
  const Case cases[] = {
      {{"vellview", "-nav=/tmp/My Files/Report 3.pdf", "-docname=Microsoft Word - Report 3.doc"},
       "/tmp/My Files/Report 3.pdf",
       "Microsoft Word - Report 3.doc"},
      {{"vellview", "-nav", "/tmp/a b.pdf", "-docname", "t"}, "/tmp/a b.pdf", "t"},
      {{"vellview", "-docname=", "-nav=/x.pdf"}, "/x.pdf", ""},  // an empty value stays in its place
      {{"vellview", "-nav", "", "-docname=t"}, "", "t"},
      {{"vellview", "-docname=a=b", "-nav=/x.pdf"}, "/x.pdf", "a"},
      {{"vellview", "-nav=/tmp/tab\there.pdf"}, "/tmp/tab\there.pdf", ""},
  };
  for (const Case& c : cases) {
    ViewerState state;
    // Rebuilds one line from argv, as the viewer does, then parses it; a failed check prints the
    // rebuilt line.
    readOptions(commandLineFromArguments(static_cast<int>(c.argv.size()), c.argv.data()), state);
    EXPECT_EQ(state.navPath, c.nav) << commandLineFromArguments(static_cast<int>(c.argv.size()),
                                                                c.argv.data());
    EXPECT_EQ(state.docName, c.docName);
  }
}

// fileNameOf accepts either separator but returns empty when there is none or when the only one is
// the first character. archiveClientDirectoryOf drops the last component and returns empty when
// there is only one.
TEST(Startup, NamesAndPlacementRules) {
  EXPECT_EQ(fileNameOf("/tmp/out/Report 3.pdf"), "Report 3.pdf");
  EXPECT_EQ(fileNameOf("C:\\out\\r.pdf"), "r.pdf");
  EXPECT_EQ(fileNameOf("/r.pdf"), "");  // the separator is the first character
  EXPECT_EQ(fileNameOf("r.pdf"), "");
  EXPECT_EQ(archiveClientDirectoryOf("/opt/corvault/bin/client"), "/opt/corvault/bin");
  EXPECT_EQ(archiveClientDirectoryOf("C:\\Corvault\\client.exe"), "C:\\Corvault");
  EXPECT_EQ(archiveClientDirectoryOf("client"), "");

  struct Case {
    int32_t x, y;
    bool applies;
  };
  // Against a 1280 by 1024 screen, an x of -1 refuses the placement while -200, -50 is accepted,
  // which matches -1 as the unset value that fresh settings report. A point at 1279, 1023 fits,
  // but 1280 or 1024 does not.
  const Case cases[] = {{-1, 10, false},   {100, 100, true},  {1280, 10, false},
                        {10, 1024, false}, {-200, -50, true}, {1279, 1023, true}};
  for (const Case& c : cases)
    EXPECT_EQ(storedPlacementApplies(c.x, c.y, 1280, 1024), c.applies) << c.x << "," << c.y;
}

// Each test gets its own root folder, a three-page fixture PDF opened as the shown file, an empty
// "out" folder, and message boxes that are recorded rather than shown.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf = root.file("shown.pdf");
    fixture.pages = 3;
    fixture.title = "Shown";
    ASSERT_TRUE(writeProductPdf(pdf, fixture));
    state.navPath = pdf;
    state.launchPath = pdf;
    state.fileName = "shown.pdf";
    // The later tests copy, save and send this file, so it must open before any of them run.
    ASSERT_TRUE(openShownFile(state));
    mkdir(root.file("out").c_str(), 0755);
  }

  // Extracted text of a PDF, written by pdftotext to standard output ("-"). The exit status is
  // ignored, so an unreadable file or a wrong password gives an empty string and every find on it
  // fails.
  std::string text(const std::string& path, const std::string& password = {}) {
    std::string out;
    std::vector<std::string> argv{"pdftotext"};
    if (!password.empty()) argv.push_back("-upw"), argv.push_back(password);
    argv.push_back(path);
    argv.push_back("-");
    runProgram(argv, &out);
    return out;
  }

  // Members are destroyed in reverse order: the presenter goes before the boxes it points at, and
  // root goes last, removing the folder and restoring VELLORA_ROOT after everything else.
  TempRoot root;
  std::string pdf;
  FixtureOptions fixture;
  ViewerState state;
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter{&boxes};
};

// Reads the settings from the empty root first to get the defaults. It then writes each value
// through the port and archive-client keys and reads them into a new state.
TEST_F(ViewerTest, StartupSettingsAndTheirDefaults) {
  ViewerState fresh;
  EXPECT_TRUE(readStartupSettings(fresh));
  EXPECT_EQ(fresh.defaultExtension, ".pdf");
  EXPECT_EQ(fresh.installDir, "/");  // an empty folder still ends in a separator
  EXPECT_EQ(fresh.windowX, -1);
  EXPECT_EQ(fresh.windowHeight, -1);
  EXPECT_TRUE(fresh.showCorvaultButton);
  EXPECT_EQ(fresh.archiveClientDir, "");
  EXPECT_FALSE(fresh.security.enabled);

  const settings::SettingsKey& key = state.portKey();
  key.writeText(port::kDefaultExtension, ".PDF");
  key.writeText(port::kInstallDir, "/opt/vellora");
  storePlacement(state, -20, 30, 640, 480);
  key.writeNumber(port::kShowCorvaultButton, 2);  // only 1 shows the button
  // The client's folder is this path minus its last component, and that folder is what
  // archiveClientDir must read back.
  settings::SettingsKey::forArchiveClient().writeText(settings::archive::kAdminAppExe,
                                                      "/opt/corvault/client");
  SecuritySettings protect{true, "owner", "user", -1852, 16};
  // The passwords are saved with passwordScramblingKey, and readStartupSettings must return them
  // as they were written.
  ASSERT_TRUE(settings::saveSecuritySettings(key, protect, settings::passwordScramblingKey()));

  ViewerState read;
  EXPECT_TRUE(readStartupSettings(read));
  EXPECT_EQ(read.defaultExtension, ".PDF");
  // The install folder is stored without a trailing separator and reads back with one added.
  EXPECT_EQ(read.installDir, "/opt/vellora/");
  EXPECT_EQ(read.windowX, -20);
  EXPECT_EQ(read.windowY, 30);
  EXPECT_EQ(read.windowWidth, 640);
  EXPECT_EQ(read.windowHeight, 480);
  EXPECT_FALSE(read.showCorvaultButton);
  EXPECT_EQ(read.archiveClientDir, "/opt/corvault");
  EXPECT_TRUE(read.security.enabled);
  EXPECT_EQ(read.security.ownerPassword, "owner");
  EXPECT_EQ(read.security.userPassword, "user");
  EXPECT_EQ(read.security.keyLength, 16);
  // Reading valid settings shows no message.
  EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ViewerTest, FilesThatCannotBeShown) {
  // A FIFO named like a PDF; opening it must neither hang nor remove it, as the last check shows.
  ASSERT_EQ(mkfifo(root.file("pipe.pdf").c_str(), 0600), 0);
  writeFile(root.file("empty.pdf"), "");
  writeFile(root.file("foreign.pdf"),
            "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n");
  std::string damaged = readFile(pdf);
  // A third of the fixture's bytes, so the file starts like a PDF but breaks off.
  damaged.resize(damaged.size() / 3);
  writeFile(root.file("damaged.pdf"), damaged);
  // Each entry must be refused: a missing file, a pipe, zero bytes, a catalog without pages, a
  // truncated file, and a directory.
  for (const char* name : {"missing.pdf", "pipe.pdf", "empty.pdf", "foreign.pdf", "damaged.pdf", "out"}) {
    ViewerState other;
    other.navPath = root.file(name);
    EXPECT_FALSE(openShownFile(other)) << name;  // a pipe must not block
  }
  // An encrypted copy is refused too.
  state.security = SecuritySettings{true, "o", "u", -64, 5};
  // A copy protected with the passwords "o" and "u" is made first, and it must then be refused as
  // a shown file.
  ASSERT_TRUE(saveCopyTo(state, root.file("out/locked.pdf")));
  ViewerState locked;
  locked.navPath = root.file("out/locked.pdf");
  EXPECT_FALSE(openShownFile(locked));
  EXPECT_TRUE(fileExists(root.file("pipe.pdf")));
}

TEST_F(ViewerTest, PlainAndProtectedCopies) {
  std::string plain = root.file("out/plain.pdf");
  // With security left at its default, the copy is byte for byte the shown file.
  ASSERT_TRUE(saveCopyTo(state, plain));
  EXPECT_EQ(readFile(plain), readFile(pdf));

  state.security = SecuritySettings{true, "owner secret", "user secret", -1852, 16};
  std::string locked = root.file("out/locked.pdf");
  ASSERT_TRUE(saveCopyTo(state, locked));
  // The protected copy passes through the name plus ".TMP" (see the failure tests), and a success
  // leaves none of it behind.
  EXPECT_FALSE(fileExists(locked + ".TMP"));
  std::string out;
  // With the owner password, qpdf reports revision 3 encryption. With the user password the file
  // checks clean and pdftotext still finds page 2's text, while qpdf --check without any password
  // fails.
  EXPECT_EQ(runProgram({"qpdf", "--show-encryption", "--password=owner secret", locked}, &out), 0);
  EXPECT_NE(out.find("R = 3"), std::string::npos) << out;
  EXPECT_EQ(runProgram({"qpdf", "--check", "--password=user secret", locked}, &out), 0) << out;
  EXPECT_NE(text(locked, "user secret").find("Page 2"), std::string::npos);
  EXPECT_NE(runProgram({"qpdf", "--check", locked}, &out), 0) << "opens without the password";
  EXPECT_TRUE(boxes.shown().empty());
}

// Saving a protected copy over the shown file first renames that file to its name plus
// ".tmpxx.pdf", and both navPath and launchPath follow it. The encrypted result then sits under
// the original name and is readable with "u".
TEST_F(ViewerTest, SavingOverTheShownFileMovesItAsideFirst) {
  state.security = SecuritySettings{true, "o", "u", -64, 5};
  ASSERT_TRUE(saveCopyTo(state, pdf));
  EXPECT_EQ(state.navPath, pdf + ".tmpxx.pdf");
  EXPECT_EQ(state.launchPath, pdf + ".tmpxx.pdf");  // the viewer's close deletes the moved file
  EXPECT_TRUE(fileExists(pdf + ".tmpxx.pdf"));
  EXPECT_NE(text(pdf, "u").find("Page 3"), std::string::npos);
}

TEST_F(ViewerTest, FailedWritesShowTheirMessageAndLeaveNothingUnderTheName) {
  std::string missingFolder = root.file("no such folder/copy.pdf");
  // The first attempt is plain and names the target itself. The second is protected and fails at
  // its ".TMP" stage, so the two messages differ only in that suffix.
  EXPECT_FALSE(saveCopyTo(state, missingFolder));
  state.security = SecuritySettings{true, "o", "u", -64, 5};
  EXPECT_FALSE(saveCopyTo(state, missingFolder));
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Error saving to file [" + missingFolder + "]");
  EXPECT_EQ(boxes.shown()[0].caption, "Error");
  EXPECT_EQ(boxes.shown()[0].style, platform::kMbOk | platform::kMbIconError);
  EXPECT_EQ(boxes.shown()[1].text, "Error saving to file [" + missingFolder + ".TMP]");

  // A full disk: nothing half-written under the chosen name, an older file
  // of that name kept.
  std::string small = root.file("small");
  mkdir(small.c_str(), 0755);
  // This part needs root for an 8 KiB tmpfs; without it the test stops here, after the checks
  // above have already run.
  if (geteuid() != 0 || mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k") != 0) {
    GTEST_SKIP() << "a small file system needs root";
  }
  writeFile(small + "/copy.pdf", "earlier");
  // Security is off, so only the plain write is tried.
  state.security.enabled = false;
  EXPECT_FALSE(saveCopyTo(state, small + "/copy.pdf"));
  EXPECT_EQ(readFile(small + "/copy.pdf"), "earlier");
  std::string listing;
  // The listing includes hidden entries and is taken before the unmount. Only the earlier file may
  // appear, so nothing partial or temporary is left in the full file system.
  runProgram({"ls", "-A", small}, &listing);
  umount(small.c_str());
  EXPECT_EQ(listing, "copy.pdf\n");
}

TEST_F(ViewerTest, FailedEncryptionKeepsThePlainCopyAndSaysSo) {
  // A key length the writer refuses makes the encryption fail.
  state.security = SecuritySettings{true, "o", "u", -64, 7};
  std::string target = root.file("out/locked.pdf");
  // The plain stage succeeds and is kept at the name plus ".TMP"; the target name stays free, and
  // one message explains the failure.
  EXPECT_FALSE(saveCopyTo(state, target));
  EXPECT_TRUE(fileExists(target + ".TMP"));
  EXPECT_FALSE(fileExists(target));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Encryption failed.");
}

TEST_F(ViewerTest, SaveAsNamesAndFilter) {
  struct Case {
    const char* chosen;
    const char* extension;
    const char* saved;
  };
  // Examples: "report" gets ".pdf"; "report.PDF" is kept because the ending matches regardless of
  // case; "x.pdf.txt" ends in ".txt", so ".pdf" is appended; with ".ps" as the default, "r.ps"
  // stays as it is.
  const Case cases[] = {
      {"out/report", ".pdf", "out/report.pdf"},
      {"out/report.PDF", ".pdf", "out/report.PDF"},
      {"out/x.pdf.txt", ".pdf", "out/x.pdf.txt.pdf"},
      {"out/r.ps", ".ps", "out/r.ps"},
  };
  for (const Case& c : cases) {
    state.defaultExtension = c.extension;
    ASSERT_TRUE(saveAs(state, root.file(c.chosen))) << c.chosen;
    EXPECT_EQ(state.savedAsPath, root.file(c.saved));
    EXPECT_TRUE(fileExists(root.file(c.saved)));
  }
  // ".pd" is shorter than ".pdf" and so lacks it, and the extension is appended.
  EXPECT_EQ(withDefaultExtension(".pd", ".pdf"), ".pd.pdf");
  EXPECT_EQ(withDefaultExtension(".pdf", ".pdf"), ".pdf.pdf");  // no longer than the extension
  // Each Save As stores the chosen file's folder as the last directory, which is "out" in every
  // case.
  EXPECT_EQ(state.portKey().readText(port::kLastDir), root.file("out"));
  // The filter label is the extension without its dot, in capitals, followed by its pattern.
  EXPECT_EQ(saveAsFilter(".pdf"), "PDF Files (*.pdf)");
  EXPECT_EQ(saveAsFilter(".eps"), "EPS Files (*.eps)");
}

TEST_F(ViewerTest, TheOutgoingCopyNeverTakesTheNameOfAnExistingFile) {
  state.portKey().writeText(port::kLastDir, root.file("out"));
  // The first copy takes the shown file's name in the last directory and is marked temporary. The
  // second finds that name taken, inserts " (2)" before the extension and holds the same bytes.
  OutgoingFile first = prepareOutgoingFile(state);
  EXPECT_EQ(first.path, root.file("out/shown.pdf"));
  EXPECT_TRUE(first.temporary);
  OutgoingFile second = prepareOutgoingFile(state);
  EXPECT_EQ(second.path, root.file("out/shown (2).pdf"));
  EXPECT_EQ(readFile(second.path), readFile(first.path));

  // The stored default ("c:") names no folder here: the home folder stands in.
  ScopedEnv home("HOME", root.file("out"));
  state.portKey().deleteValue(port::kLastDir);
  EXPECT_EQ(lastDirectory(state), root.file("out"));

  // After a Save As, the saved file itself goes out, with no copy made and not marked temporary.
  // With neither a saved nor a shown path there is nothing to send, and the path is empty.
  state.savedAsPath = root.file("out/kept.pdf");
  OutgoingFile saved = prepareOutgoingFile(state);
  EXPECT_EQ(saved.path, state.savedAsPath);
  EXPECT_FALSE(saved.temporary);
  state.savedAsPath.clear();
  state.navPath.clear();
  EXPECT_EQ(prepareOutgoingFile(state).path, "");
}

TEST_F(ViewerTest, SendHandsTheCopyToTheMailClient) {
  std::string log = root.file("mapi.log");
  // Loads the fake mail library built beside the tests, which logs each file it is handed as "file
  // path=<path> ".
  ScopedEnv library("VELLORA_MAPI", programPath("libmapi_fake.so"));
  ScopedEnv record("VELLORA_FAKE_MAPI_LOG", log);
  state.portKey().writeText(port::kLastDir, root.file("out"));
  // Protection is on, so the last check can show that the sent copy needs the user password.
  state.security = SecuritySettings{true, "o", "u", -64, 5};
  EXPECT_TRUE(sendDocument(state));
  std::string copy = root.file("out/shown.pdf");
  EXPECT_NE(readFile(log).find("file path=" + copy + " "), std::string::npos) << readFile(log);
  // Kept until the viewer closes: a mail client may read it after the
  // sender returned.
  EXPECT_TRUE(fileExists(copy));
  // outgoingCopies lists exactly this one copy, which is kept until the viewer's close.
  EXPECT_EQ(state.outgoingCopies, Lines{copy});
  std::string out;
  EXPECT_EQ(runProgram({"qpdf", "--check", "--password=u", copy}, &out), 0) << "the sent copy is protected";
}

TEST_F(ViewerTest, ArchiveCallsTheClientAfterTheTextExtraction) {
  std::string log = root.file("archive.log");
  ScopedEnv record("VELLORA_FAKE_ARCHIVE_LOG", log);
  std::string clientDir = root.file("client");
  mkdir(clientDir.c_str(), 0755);
  // The client folder's pdftotext is argv_recorder, so the extraction step records its arguments
  // and working folder instead of producing text.
  ASSERT_EQ(symlink(programPath("argv_recorder").c_str(), (clientDir + "/pdftotext").c_str()), 0);
  ScopedEnv recorder("ARGV_RECORDER_OUT", root.file("pdftotext.argv"));
  state.archiveClientDir = clientDir;
  // installDir, with its trailing separator, points at the build of the fake archive library that
  // exports all three functions.
  state.installDir = programPath("archive_fake/all") + "/";
  state.docName = "Report 3";
  state.portKey().writeText(port::kLastDir, root.file("out"));

  EXPECT_TRUE(archiveDocument(state));
  std::string copy = root.file("out/shown.pdf");
  // Handle 7 is the fake's default. The log shows "key=0" because the recorder made no ".key"
  // file, and the send still happens.
  EXPECT_EQ(splitLines(readFile(log)),
            (Lines{"start Report 3 0", "send 7 " + copy + " pdf=1 key=0", "end 7"}));
  EXPECT_FALSE(fileExists(copy)) << "the temporary copy goes after the send";
  std::string cwd;
  // pdftotext ran from the out folder with relative names: the copy as input and, as output, the
  // copy's name plus ".key".
  EXPECT_EQ(vellora::testing::recordedArgv(root.file("pdftotext.argv"), &cwd),
            (Lines{clientDir + "/pdftotext", "./shown.pdf", "./shown.pdf.key"}));
  EXPECT_EQ(cwd, root.file("out"));
  EXPECT_TRUE(boxes.shown().empty());

  // SessionStart failing: nothing is sent, the copy still goes.
  unlink(log.c_str());
  // A handle of 0 counts as failure: only the start is logged, archiveDocument returns false, and
  // the copy is still deleted.
  ScopedEnv failing("VELLORA_FAKE_ARCHIVE_HANDLE", "0");
  EXPECT_FALSE(archiveDocument(state));
  EXPECT_EQ(splitLines(readFile(log)), (Lines{"start Report 3 0"}));
  EXPECT_FALSE(fileExists(copy));
}

TEST_F(ViewerTest, ArchiveWithoutTheClientOrItsFunctions) {
  struct Case {
    const char* folder;
    const char* text;
    const char* caption;
  };
  // The folder without the library gives a message that is checked only by the start of its text
  // and by its caption. Each other folder holds a build missing one export, which is named in the
  // message with an empty caption.
  const Case cases[] = {
      {"archive_fake/none", nullptr, "The Corvault Archiving module is not installed."},
      {"archive_fake/SessionStart", "getprocaddress SessionStart failed", ""},
      {"archive_fake/SessionSendToServer", "getprocaddress SessionSendToServer failed", ""},
      {"archive_fake/SessionEnd", "getprocaddress SessionEnd failed", ""},
  };
  std::string log = root.file("archive.log");
  ScopedEnv record("VELLORA_FAKE_ARCHIVE_LOG", log);
  for (const Case& c : cases) {
    // Each case gets fresh scripted boxes that shadow the fixture's, so it counts only its own
    // message.
    platform::ScriptedMessageBoxes caseBoxes;
    platform::ScopedMessageBoxPresenter casePresenter(&caseBoxes);
    state.installDir = programPath(c.folder) + "/";
    EXPECT_FALSE(archiveDocument(state));
    ASSERT_EQ(caseBoxes.shown().size(), 1u) << c.folder;
    if (c.text)
      EXPECT_EQ(caseBoxes.shown()[0].text, c.text);
    else
      EXPECT_EQ(caseBoxes.shown()[0].text.rfind("This is a great module", 0), 0u);
    EXPECT_EQ(caseBoxes.shown()[0].caption, c.caption);
  }
  // No log exists at all: even the builds that export SessionStart never called it, so every
  // export is looked up before any of them is called.
  EXPECT_FALSE(fileExists(log)) << "nothing reached the client";
}

TEST_F(ViewerTest, TextExtractionWithPopplerAndItsFailure) {
  // Poppler's own pdftotext from the PATH when the client's folder has none.
  ASSERT_TRUE(extractText(root.path(), pdf, root.file("shown.txt")));
  EXPECT_NE(readFile(root.file("shown.txt")).find("Page 1"), std::string::npos);
  // Empty paths fail without a message: the single message counted below comes from the next call.
  EXPECT_FALSE(extractText("", "", root.file("x.txt")));

  // With PATH pointing at a missing folder, no pdftotext can start; the message uses its own text
  // as the caption.
  ScopedEnv path("PATH", root.file("nowhere"));
  EXPECT_FALSE(extractText("", pdf, root.file("again.txt")));
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Create process failed - unable to run the program 'pdftotext'.");
  EXPECT_EQ(boxes.shown()[0].caption, boxes.shown()[0].text);
}

TEST_F(ViewerTest, TheEditorsSaveReplacesTheShownFileAndRefreshesTheCopy) {
  state.savedAsPath = root.file("out/kept.pdf");
  state.security = SecuritySettings{true, "o", "u", -64, 5};
  // One flag per page of the three: 1 marks page 1 for deletion.
  std::vector<uint8_t> selection{1, 0, 0};
  ASSERT_TRUE(state.document.deletePages(selection));
  state.modified = true;
  // The shown file is rewritten unprotected, since text(pdf) needs no password, and the Save As
  // copy is refreshed under protection with "u"; both lose page 1. The state is marked saved and
  // the viewer marked for a reload.
  ASSERT_TRUE(saveEditedDocument(state));
  EXPECT_FALSE(state.modified);
  EXPECT_TRUE(state.reloadViewer);
  EXPECT_EQ(text(pdf).find("Page 1"), std::string::npos);
  EXPECT_NE(text(pdf).find("Page 2"), std::string::npos);
  EXPECT_NE(text(state.savedAsPath, "u").find("Page 3"), std::string::npos);
  EXPECT_EQ(text(state.savedAsPath, "u").find("Page 1"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ViewerTest, HelpOpensWithTheDesktopOrTheDefaultHtmlProgram) {
  options::OptionsTarget target;
  state.portKey().writeText(port::kInstallDir, "/opt/vellora/");
  std::string recorded = root.file("help.argv");
  // The shell opener is argv_recorder, so the opened URL shows up as its argument.
  ScopedEnv out("ARGV_RECORDER_OUT", recorded);
  ScopedEnv opener("VELLORA_SHELL_OPEN", programPath("argv_recorder"));
  // The URL joins kInstallDir's value with VelloraHelp.htm, and an empty topic leaves it ending in
  // "#".
  EXPECT_TRUE(options::openHelp(target, ""));
  // openHelp can return before the opener writes its record, so the test polls for the file, which
  // appears whole.
  ASSERT_TRUE(vellora::testing::waitFor([&] { return fileExists(recorded); }));
  EXPECT_EQ(vellora::testing::recordedArgv(recorded),
            (Lines{programPath("argv_recorder"), "file:///opt/vellora/VelloraHelp.htm#"}));

  // The opener fails: the program the desktop names for HTML pages.
  unlink(recorded.c_str());
  std::string bin = root.file("bin");
  mkdir(bin.c_str(), 0755);
  // The fake xdg-mime answers only the exact query for the default text/html program.
  writeFile(bin + "/xdg-mime",
            "#!/bin/sh\n[ \"$*\" = \"query default text/html\" ] && echo fake-browser.desktop\n");
  chmod((bin + "/xdg-mime").c_str(), 0755);
  mkdir(root.file("data").c_str(), 0755);
  mkdir(root.file("data/applications").c_str(), 0755);
  // A desktop action group with a wrong Exec comes first. The expected argv shows that the
  // [Desktop Entry] Exec is the one used, split at blanks, with %u replaced by the URL.
  writeFile(root.file("data/applications/fake-browser.desktop"),
            "[Desktop Action new]\nExec=wrong %u\n[Desktop Entry]\nName=Fake\nExec=" +
                programPath("argv_recorder") + " --new-window %u\n");
  // The opener now fails; PATH puts the fake xdg-mime first, and XDG_DATA_HOME lets the desktop
  // file be found. This second ScopedEnv for VELLORA_SHELL_OPEN is undone first, and the earlier
  // one then restores the original value.
  ScopedEnv failing("VELLORA_SHELL_OPEN", "/bin/false");
  ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  ScopedEnv data("XDG_DATA_HOME", root.file("data"));
  EXPECT_TRUE(options::openHelp(target, "configSecurity"));
  ASSERT_TRUE(vellora::testing::waitFor([&] { return fileExists(recorded); }));
  EXPECT_EQ(vellora::testing::recordedArgv(recorded),
            (Lines{programPath("argv_recorder"), "--new-window",
                   "file:///opt/vellora/VelloraHelp.htm#configSecurity"}));

  // Neither way: nothing is shown.
  unlink((bin + "/xdg-mime").c_str());
  EXPECT_FALSE(options::openHelp(target, ""));
}

}  // namespace
