// The installer's pieces in-process, in a private machine root: the
// configuration file and command line, the log, the copier and the make-
// directory rule, the free-port choice and the device mode, and the dialog
// paths of a normal run (with a scripted face and scripted message boxes).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "installer/desktop_entries.h"
#include "installer/file_copier.h"
#include "installer/install_config.h"
#include "installer/registration.h"
#include "installer/reporter.h"
#include "installer/sequence.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

namespace {

using namespace vellora;
using namespace vellora::installer;
namespace vt = vellora::testing;
using vt::TempRoot;
namespace fs = std::filesystem;

// Writes text to vellview.ini in the root and returns the path. Every call uses that name, so each
// call replaces the last file.
std::string configIn(const TempRoot& root, const std::string& text) {
  std::string path = root.file("vellview.ini");
  EXPECT_TRUE(vt::writeFile(path, text));
  return path;
}

// Each case loads a file (or a path with none) for one system kind and checks fields. Worked:
// quiet=2 and installStartMenu=2 read as off while addPort=1 reads as on. Section and key names
// match without case, the comment line and the [other] section are ignored, values are trimmed and
// unquoted, and 'portnum=8080x' still gives 8080.
TEST(InstallConfigTest, EntriesDefaultsWidthsAndFlags) {
  TempRoot root;
  // Kept as a named string so the c_str pointer stored in its case stays valid through the loop.
  // The widths case expects 9 of 12 letters, 259 of 300 and 519 of 600, the last also in the raw
  // entries map.
  const std::string longEntries = "[init]\nLanguage=abcdefghijkl\nprinter=" + std::string(300, 'p') +
                                  "\nExecCmdLine=" + std::string(600, 'x') + "\n";
  struct Case {
    const char* name;
    const char* text;  // null: no file
    SystemKind kind;
    std::function<void(const InstallConfig&)> check;
  };
  const Case cases[] = {
      {"no file: every default", nullptr, SystemKind::Windows2000OrLater,
       [](const InstallConfig& c) {
         EXPECT_FALSE(c.fileFound);
         EXPECT_EQ(c.printer, "Tarnwick Vellora");
         EXPECT_EQ(c.portName, "PDFPORT1:");
         EXPECT_EQ(c.monitor, "PDF Port Monitor");
         EXPECT_EQ(c.dllNameNT, "libspoolqnt.so");
         EXPECT_EQ(c.dllName95, "libspoolq95.so");
         EXPECT_EQ(c.driver, "velldrv");
         EXPECT_EQ(c.dataFile, "vellora.ppd");
         EXPECT_EQ(c.serverAddress, "localhost");
         EXPECT_EQ(c.portNum, 80);
         EXPECT_EQ(c.sslPortNum, 443);
         EXPECT_EQ(c.resIndex, 3);
         EXPECT_FALSE(c.quiet);
         EXPECT_TRUE(c.installStartMenu);
         EXPECT_FALSE(c.addPort);
       }},
      {"95/98: the driver has no data file", nullptr, SystemKind::Windows9x,
       [](const InstallConfig& c) {
         EXPECT_EQ(c.driver, "velldrv");
         EXPECT_EQ(c.dataFile, "");
       }},
      {"quiet=1 counts, quiet=2 does not", "[init]\nquiet=2\ninstallStartMenu=2\naddPort=1\n",
       SystemKind::Windows2000OrLater,
       [](const InstallConfig& c) {
         EXPECT_FALSE(c.quiet);
         EXPECT_FALSE(c.installStartMenu);
         EXPECT_TRUE(c.addPort);
       }},
      {"names without regard to case, values trimmed and unquoted",
       "; comment\n[other]\nprinter=Wrong\n[INIT]\n  PRINTER = \"My Printer\"  \nQuiet=1\r\nportnum=8080x\n",
       SystemKind::Windows2000OrLater,
       [](const InstallConfig& c) {
         EXPECT_EQ(c.printer, "My Printer");
         EXPECT_TRUE(c.quiet);
         EXPECT_EQ(c.portNum, 8080);
       }},
      {"widths: Language 9, strings 259, ExecCmdLine 519",
       longEntries.c_str(),
       SystemKind::Windows2000OrLater,
       [](const InstallConfig& c) {
         EXPECT_EQ(c.language, "abcdefghi");
         EXPECT_EQ(c.printer.size(), 259u);
         EXPECT_EQ(c.execCmdLine.size(), 519u);
         EXPECT_EQ(c.entries.at("ExecCmdLine").size(), 519u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null text loads absent.ini, which is never written, to get the no-file defaults.
    std::string path = c.text ? configIn(root, c.text) : root.file("absent.ini");
    c.check(loadInstallConfig(path, c.kind));
  }
}

// VELLORA_WINVER picks the kind: '98' and '4.10' give 9x, 'nt4' and '4.0' give NT 4, '6.1' gives
// later systems, and anything else gives Unknown, which takes the NT environment name.
TEST(InstallConfigTest, SystemKindFollowsTheWindowsVersion) {
  struct Case {
    const char* winver;
    SystemKind kind;
    const char* environment;
  } cases[] = {
      {"98", SystemKind::Windows9x, "Windows 4.0"},
      {"nt4", SystemKind::WindowsNt4, "Windows NT x86"},
      {"6.1", SystemKind::Windows2000OrLater, "Windows NT x86"},
      {"4.10", SystemKind::Windows9x, "Windows 4.0"},
      {"4.0", SystemKind::WindowsNt4, "Windows NT x86"},
      {"none", SystemKind::Unknown, "Windows NT x86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.winver);
    vt::ScopedEnv env("VELLORA_WINVER", c.winver);
    EXPECT_EQ(systemKind(), c.kind);
    EXPECT_EQ(environmentName(systemKind()), c.environment);
    // The spooler reads the version the same way, so the driver the
    // installer adds for that environment is the one its printers find.
    EXPECT_EQ(platform::spoolerEnvironment(), c.environment);
  }
}

// An option starts with '-' or '/' and must match exactly, case included, so '-Uninstall' and a
// bare 'uninstall' are ignored. printer and monitor need a non-empty value and lose surrounding
// quotes. addPort is set by any non-empty value, even 'x'.
TEST(CommandLineTest, OptionsPrefixesAndValues) {
  struct Case {
    std::vector<std::string> args;
    bool uninstall;
    const char* printer;
    const char* monitor;
    bool addPort;
  } cases[] = {
      {{"-uninstall"}, true, "", "", false},
      {{"/uninstall"}, true, "", "", false},
      {{"-Uninstall", "uninstall"}, false, "", "", false},  // exact, with case; no prefix: ignored
      {{"-printer=\"My Printer\"", "/monitor=Mon"}, false, "My Printer", "Mon", false},
      {{"-printer=", "-monitor="}, false, "", "", false},  // a value is needed
      {{"-addPort=x"}, false, "", "", true},
      {{"-addPort="}, false, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.uninstall, c.uninstall);
    EXPECT_EQ(line.printer, c.printer);
    EXPECT_EQ(line.monitor, c.monitor);
    EXPECT_EQ(line.addPort, c.addPort);
  }
}

// With quiet set, each report is written to the log as stamp, level and text instead of being
// shown; the progress line is not written, so seven calls give six lines. Worked: 'first\n' is
// logged at level 1 without its newline, the note at level 2, and a 2500-byte message is cut to
// kMaxMessageLength. ask logs the question and returns its default, kIdYes.
TEST(ReporterTest, LogLinesStampLevelAndLength) {
  TempRoot root;
  Reporter reporter(true, root.file("log.txt"));
  // A fixed clock makes every stamp predictable.
  reporter.clock = [] { return std::string("15/12/2026-09:05:07"); };
  reporter.showMessage("first\n");
  reporter.log(kLevelProgress, "Copying [a] to [b]");
  reporter.log(kLevelNote, "AddPort failed 5");
  reporter.reportFunctionFailed("AddMonitor()", "Access is denied.");
  reporter.reportFailure("plain");
  reporter.showMessage(std::string(2500, 'x'));
  EXPECT_EQ(reporter.ask("Go on?", platform::kMbYesNo, platform::kIdYes), platform::kIdYes);
  std::vector<std::string> lines = vt::splitLines(vt::readFile(root.file("log.txt")));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "15/12/2026-09:05:07,1, first");
  EXPECT_EQ(lines[1], "15/12/2026-09:05:07,2, AddPort failed 5");
  EXPECT_EQ(lines[2],
            "15/12/2026-09:05:07,1, Error: The function [AddMonitor()] failed. System Message: Access is denied.");
  EXPECT_EQ(lines[3], "15/12/2026-09:05:07,1, Error: plain");
  EXPECT_EQ(lines[4].size(), std::string("15/12/2026-09:05:07,1, ").size() + kMaxMessageLength);
  EXPECT_EQ(lines[5], "15/12/2026-09:05:07,1, Go on?");

  // The real stamp: day/month/four-digit year-hour:minute:second.
  std::string stamp = Reporter::localTimeStamp();
  // Only the length and separator positions are checked, so the test holds at any moment.
  ASSERT_EQ(stamp.size(), 19u) << stamp;
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_EQ(stamp[10], '-');
  EXPECT_EQ(stamp[13], ':');
}

// Without quiet, ask shows a box and returns the scripted kIdNo, showMessage shows a second box
// captioned 'Message', and no log file is created.
TEST(ReporterTest, NormalModeShowsBoxesAndWritesNoLog) {
  TempRoot root;
  platform::ScriptedMessageBoxes boxes({platform::kIdNo});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  Reporter reporter(false, root.file("log.txt"));
  EXPECT_EQ(reporter.ask("Overwrite?", platform::kMbYesNo, platform::kIdYes), platform::kIdNo);
  reporter.showMessage("done");
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[1].text, "done");
  EXPECT_EQ(boxes.shown()[1].caption, "Message");
  EXPECT_FALSE(vt::fileExists(root.file("log.txt")));
}

// A copier between two folders of a private root, with a log.
class CopierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = root.file("src");
    destination = root.file("dst");
    fs::create_directories(source);
    fs::create_directories(destination);
  }
  // Writes the file and, for a non-zero age, moves both its access and modification times that
  // many seconds back, so it reads as older than a file written now.
  void put(const std::string& path, const std::string& bytes, int ageSeconds = 0) {
    ASSERT_TRUE(vt::writeFile(path, bytes));
    if (ageSeconds) {
      struct timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= ageSeconds;
      times[1] = times[0];
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  TempRoot root;
  std::string source, destination;
};

// The source is an hour older than the destination. The copier asks, and the scripted No keeps
// 'newer'; copy still returns true and lists the name as skipped, not copied.
TEST_F(CopierTest, NewerDestinationIsKeptWhenTheAnswerIsNo) {
  put(source + "/a.txt", "old", 3600);
  put(destination + "/a.txt", "newer");
  platform::ScriptedMessageBoxes boxes({platform::kIdNo});
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  Reporter reporter(false, root.file("log.txt"));
  FileCopier copier(reporter, nullptr);
  copier.setSource(source);
  copier.setDestination(destination);
  std::string error;
  EXPECT_TRUE(copier.copy("a.txt", &error)) << error;
  EXPECT_EQ(vt::readFile(destination + "/a.txt"), "newer");
  EXPECT_EQ(copier.skipped(), std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(copier.copied().empty());
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_NE(boxes.shown()[0].text.find("is newer than the source file"), std::string::npos);
}

// Quiet mode asks nothing and overwrites, so the older 'old' replaces 'newer'.
TEST_F(CopierTest, QuietModeOverwritesTheNewerDestination) {
  put(source + "/a.txt", "old", 3600);
  put(destination + "/a.txt", "newer");
  Reporter reporter(true, root.file("log.txt"));
  FileCopier copier(reporter, nullptr);
  copier.setSource(source);
  copier.setDestination(destination);
  EXPECT_TRUE(copier.copy("a.txt", nullptr));
  EXPECT_EQ(vt::readFile(destination + "/a.txt"), "old");
  // The modification time goes with the copy, so the next install does not
  // find the installed file newer than its source.
  EXPECT_EQ(fs::last_write_time(destination + "/a.txt"), fs::last_write_time(source + "/a.txt"));
}

// The held descriptor must still read the old bytes after the copy, so the new file has to take
// the path as a different file rather than be written into the old one. It also keeps the source's
// 0755 mode, and copied lists its full destination path.
TEST_F(CopierTest, FileInUseIsReplacedBesideAndTheOpenCopyStays) {
  put(source + "/prog", "#!/bin/sh\necho new\n");
  chmod((source + "/prog").c_str(), 0755);
  put(destination + "/prog", "old contents");
  // A running program holds its file open; it must keep reading the old one.
  platform::UniqueFd held(::open((destination + "/prog").c_str(), O_RDONLY));
  ASSERT_TRUE(held.valid());
  Reporter reporter(true, root.file("log.txt"));
  FileCopier copier(reporter, nullptr);
  copier.setSource(source);
  copier.setDestination(destination);
  std::string error;
  ASSERT_TRUE(copier.copy("prog", &error)) << error;
  EXPECT_EQ(vt::readFile(destination + "/prog"), "#!/bin/sh\necho new\n");
  char buffer[64] = {};
  // Reads from offset 0 through the held descriptor; the 63-byte limit keeps the zeroed last byte
  // as the terminator.
  ASSERT_GT(pread(held.get(), buffer, sizeof buffer - 1, 0), 0);
  EXPECT_STREQ(buffer, "old contents");
  struct stat info{};
  ASSERT_EQ(stat((destination + "/prog").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Nothing is left beside it.
  int entries = 0;
  for (auto& entry : fs::directory_iterator(destination)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(copier.copied(), std::vector<std::string>{destination + "/prog"});
}

// Failures are listed by their relative names in failed(), while the messages carry the full
// source and destination paths. A folder standing at the destination path makes the copy fail.
TEST_F(CopierTest, MissingSourceSameFileAndFolderInTheWay) {
  put(source + "/same", "x");
  fs::create_directories(destination + "/dir");
  put(source + "/dir", "a file where the destination has a folder");
  Reporter reporter(true, root.file("log.txt"));
  FileCopier copier(reporter, nullptr);
  copier.setSource(source);
  std::string error;
  copier.setDestination(destination);
  EXPECT_FALSE(copier.copy("missing", &error));
  EXPECT_EQ(error, "File copy error. Source file [" + source + "/missing] does not exist.");
  EXPECT_FALSE(copier.copy("dir", &error));
  EXPECT_NE(error.find("Error copying file [" + source + "/dir] to [" + destination + "/dir]. \r\nReason: "),
            std::string::npos)
      << error;
  EXPECT_EQ(copier.failed(), (std::vector<std::string>{"missing", "dir"}));
  // The very same file: nothing to do, and it is not listed for removal.
  copier.setDestination(source);
  EXPECT_TRUE(copier.copy("same", &error));
  EXPECT_EQ(vt::readFile(source + "/same"), "x");
  EXPECT_TRUE(copier.copied().empty());
}

// The first copier writes uninstall_copiedFiles, one destination path per line; a new copier reads
// it back. In the edited list CR LF is stripped, empty lines are skipped and the 401-byte line is
// cut to 259, giving three entries. deleteAll removes the listed files, empties the list and
// leaves the sources alone.
TEST_F(CopierTest, CopiedListRoundTripAndDeleteAll) {
  put(source + "/a", "a");
  put(source + "/b", "b");
  Reporter reporter(true, root.file("log.txt"));
  {
    FileCopier copier(reporter, nullptr);
    copier.setSource(source);
    copier.setDestination(destination);
    ASSERT_TRUE(copier.copy("a", nullptr));
    ASSERT_TRUE(copier.copy("b", nullptr));
    ASSERT_TRUE(copier.writeCopiedList(destination));
  }
  EXPECT_EQ(vt::readFile(destination + "/uninstall_copiedFiles"),
            destination + "/a\n" + destination + "/b\n");
  // Lines as a hand-edited list may have them: CR LF, empty lines, too long.
  ASSERT_TRUE(vt::writeFile(destination + "/uninstall_copiedFiles",
                                 destination + "/a\r\n\r\n\n" + destination + "/b\n/" + std::string(400, 'z') + "\n"));
  FileCopier remover(reporter, nullptr);
  ASSERT_TRUE(remover.readCopiedList(destination));
  ASSERT_EQ(remover.copied().size(), 3u);
  EXPECT_EQ(remover.copied()[2].size(), 259u);
  remover.deleteAll();
  EXPECT_TRUE(remover.copied().empty());
  EXPECT_FALSE(vt::fileExists(destination + "/a"));
  EXPECT_FALSE(vt::fileExists(destination + "/b"));
  EXPECT_TRUE(vt::fileExists(source + "/a"));
}

// Each case scripts one answer and checks the result and the last box's text. 'd:' and '/' are
// rejected as too short, a relative path is refused, and a plain file on the path is named. With
// ask set, No creates nothing; Yes, or no question at all, creates every missing level, as a/b/c
// with its trailing slash shows.
TEST(MakeDirectoryTest, RulesAndMessages) {
  TempRoot root;
  ASSERT_TRUE(vt::writeFile(root.file("plain"), "x"));
  struct Case {
    std::string path;
    bool ask;
    int answer;
    bool ok;
    std::string message;  // the last box shown
  } cases[] = {
      {"d:", false, 0, false, "Not enuf chars in dir"},
      {"/", false, 0, false, "Not enuf chars in dir"},
      {"relative/folder", false, 0, false,
       "Failed to create directory [relative/folder] as it is not an absolute path"},
      {root.file("plain") + "/below", false, 0, false,
       "Error.  The data directory [" + root.file("plain") + "] is not a directory"},
      {root.file("asked/no"), true, platform::kIdNo, false,
       "The directory [" + root.file("asked/no") + "] does not exist. Create directory?"},
      {root.file("a/b/c/"), false, 0, true, ""},
      {root.file("asked/yes"), true, platform::kIdYes, true,
       "The directory [" + root.file("asked/yes") + "] does not exist. Create directory?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::ScriptedMessageBoxes boxes({c.answer});
    platform::ScopedMessageBoxPresenter presenter(&boxes);
    Reporter reporter(false, root.file("log.txt"));
    EXPECT_EQ(makeDirectory(c.path, c.ask, reporter), c.ok);
    std::string last = boxes.shown().empty() ? "" : boxes.shown().back().text;
    EXPECT_EQ(last, c.message);
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(c.path));
    }
  }
  // The declined case must leave no folder behind.
  EXPECT_FALSE(fs::exists(root.file("asked/no")));
}

// With no port keys, the given first port is returned. With keys for ports 1, 2, 3 and 5, the
// result is 4, the first gap, not one past the highest. isFirstPort ignores case.
TEST(RegistrationTest, FreePortIsTheFirstWithoutAKey) {
  TempRoot root;
  EXPECT_EQ(chooseFreePort(settings::kMonitorName, "PDFPORT1:"), "PDFPORT1:");  // no Ports key yet
  for (const char* port : {"PDFPORT1:", "PDFPORT2:", "PDFPORT3:", "PDFPORT5:"})
    ASSERT_TRUE(settings::SettingsKey::forPort(port).writeText("installDir", "/x"));
  EXPECT_EQ(chooseFreePort(settings::kMonitorName, "PDFPORT1:"), "PDFPORT4:");
  EXPECT_TRUE(isFirstPort("pdfport1:"));
  EXPECT_FALSE(isFirstPort("PDFPORT2:"));
}

// The 148-byte block is checked through 16-bit words at byte offsets, with the name at offset 0
// and 'A4' at 70, each ending in a terminator. A 31-character name still fits, but 32 characters
// give an empty result.
TEST(RegistrationTest, DefaultDeviceMode) {
  std::vector<uint8_t> mode = defaultDevMode("Tarnwick Vellora");
  ASSERT_EQ(mode.size(), 148u);
  // Low byte first, then the high byte shifted up by 8.
  auto word = [&](std::size_t at) { return mode[at] | (mode[at + 1] << 8); };
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mode.data())), "Tarnwick Vellora");
  EXPECT_EQ(word(32), 0x401);
  EXPECT_EQ(word(36), 148);
  EXPECT_EQ(word(38), 180);
  EXPECT_EQ(word(40) | (word(42) << 16), 0x14F13);
  EXPECT_EQ(word(58), 300);
  EXPECT_EQ(word(60), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mode.data() + 70)), "A4");
  EXPECT_TRUE(defaultDevMode(std::string(31, 'n')).size() == 148u);
  EXPECT_TRUE(defaultDevMode(std::string(32, 'n')).empty());
}

// Arguments with no space or special character pass unchanged, and one with a space is wrapped in
// double quotes. A percent sign is doubled. Inside quotes, a quote, dollar, backtick or backslash
// gets a backslash before it. An empty argument becomes a pair of quotes.
TEST(DesktopEntryTest, ExecArgumentsAreQuotedAsTheFormatWants) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/opt/vellora/vellview", "/opt/vellora/vellview"},
      {"-printer=Tarnwick Vellora", "\"-printer=Tarnwick Vellora\""},
      {"100%", "100%%"},
      {"a\"b$c`d\\e", "\"a\\\"b\\$c\\`d\\\\e\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopExecArgument(c.in), c.out) << c.in;
  EXPECT_EQ(programFolderName("vellora"), "Vellora");
  EXPECT_EQ(programFolderName("Tarnwick Vellora"), "Tarnwick Software");
}

// The dialogs of a normal run, scripted.
class ScriptedUi : public InstallerUi {
 public:
  // Answers for successive licence showings; once they run out, every further showing counts as
  // declined.
  std::vector<bool> licenceAnswers;  // then: decline
  // Handed out in turn. An empty entry is a Cancel and is used up, and an empty list always
  // cancels.
  std::vector<std::string> folders;  // "" = Cancel; then: Cancel
  int licencesShown = 0;
  std::string licenceText;
  // The counter advances only while answers remain, so licencesShown never exceeds the number of
  // answers.
  bool showLicence(const std::string& text) override {
    licenceText = text;
    return licencesShown < static_cast<int>(licenceAnswers.size()) && licenceAnswers[licencesShown++];
  }
  bool chooseFolder(std::string& folder) override {
    if (folders.empty() || folders.front().empty()) {
      if (!folders.empty()) folders.erase(folders.begin());
      return false;
    }
    folder = folders.front();
    folders.erase(folders.begin());
    return true;
  }
  Progress* progress() override { return nullptr; }
};

// quiet=2 is not quiet, so the dialogs run. The licence is accepted, the folder dialog cancels,
// and the licence is shown again and declined, ending as Cancelled with the licence shown twice.
TEST(SequenceTest, QuietTwoShowsTheDialogsAndCancelInTheFolderDialogBringsTheLicenceBack) {
  TempRoot root;
  ASSERT_TRUE(vt::writeFile(root.file("lic_vell.txt"), "Licence text\n"));
  SetupRun run;
  run.config = loadInstallConfig(configIn(root, "[init]\nquiet=2\ninstallDir=" + root.file("opt") + "\n"),
                                 SystemKind::Windows2000OrLater);
  run.sourceDir = root.path();
  Reporter reporter(run.config.quiet, root.file("log.txt"));
  run.reporter = &reporter;
  ScriptedUi ui;
  ui.licenceAnswers = {true, false};  // accept, Cancel in the folder dialog, then decline
  ui.folders = {""};
  run.ui = &ui;
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  EXPECT_EQ(install(run), Outcome::Cancelled);
  EXPECT_EQ(ui.licencesShown, 2);
  EXPECT_EQ(ui.licenceText, "Licence text\n");
  // Nothing changed: no printer, no port, no folder, no message.
  EXPECT_FALSE(printerExists("Tarnwick Vellora"));
  // (Read with RegKey: a SettingsKey makes its key when it opens it.)
  EXPECT_FALSE(fs::exists(root.file("opt")));
  platform::RegKey monitorKey;
  // The monitor key must not exist, so opening it to read reports not found.
  EXPECT_EQ(monitorKey.open(platform::RegHive::LocalMachine, settings::kMonitorKeyPath, platform::kKeyRead),
            platform::kRegNotFound);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_FALSE(vt::fileExists(root.file("log.txt")));
}

// No configuration file: every default; a normal run with its dialogs
// installs "Tarnwick Vellora" on PDFPORT1: and says so in a box.
TEST(SequenceTest, NoConfigurationFileInstallsTheDefaults) {
  // A full install from a folder holding the driver program, the spooler library and a minimal
  // PPD. There is no vellview.ini, so every default applies.
  TempRoot root;
  const std::string bin = fs::path(vt::programPath("velldrv")).parent_path().string();
  const std::string source = root.file("src");
  fs::create_directories(source);
  // Both files are taken from the folder where the built programs live.
  for (const char* file : {"velldrv", "libspoolqnt.so"}) fs::copy_file(bin + "/" + file, source + "/" + file);
  ASSERT_TRUE(vt::writeFile(source + "/vellora.ppd", "*PPD-Adobe: \"4.3\"\n"));
  SetupRun run;
  // This path names a file that isn't there, which gives the defaults.
  run.config = loadInstallConfig(source + "/vellview.ini", SystemKind::Windows2000OrLater);
  run.sourceDir = source;
  Reporter reporter(run.config.quiet, root.file("log.txt"));
  run.reporter = &reporter;
  ScriptedUi ui;
  ui.licenceAnswers = {true};
  ui.folders = {root.file("opt/vellora") + "/"};
  run.ui = &ui;
  platform::ScriptedMessageBoxes boxes;
  platform::ScopedMessageBoxPresenter presenter(&boxes);
  vt::ScopedEnv path("PATH", "/nonexistent");  // no CUPS tools: no queue
  ASSERT_EQ(install(run), Outcome::Done);
  // The installed printer is read back at info level 2 to check its port and its 148-byte device
  // mode.
  platform::PrinterHandle printer;
  ASSERT_TRUE(platform::openPrinter("Tarnwick Vellora", printer));
  platform::PrinterInfo info;
  ASSERT_TRUE(platform::getPrinter(printer, 2, info));
  EXPECT_EQ(info.portName, "PDFPORT1:");
  EXPECT_EQ(info.devMode.size(), 148u);
  // One trailing separator of the chosen folder goes.
  EXPECT_EQ(settings::SettingsKey::forPort("PDFPORT1:").readText("installDir"), root.file("opt/vellora"));
  ASSERT_FALSE(boxes.shown().empty());
  // The last box shown must be the success message.
  EXPECT_EQ(boxes.shown().back().text, "The install was successful.");
}

}  // namespace
