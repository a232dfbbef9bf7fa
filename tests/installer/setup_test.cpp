// setup itself, run as a child process in a private machine root: a quiet
// install from a folder holding vellview.ini, the files and a licence; its
// failures and exit codes; ports of second printers; the rights check as
// another user; uninstall refused while the viewer runs; the dispatcher
// stopped by its executable; the CUPS queue through stand-in CUPS tools; and
// install, print, uninstall leaving the root as it was.
//
// The CUPS tools setup finds on $PATH are always stand-ins here (a folder in
// the root comes first), so no test can reach the machine's CUPS.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "installer/dispatcher_control.h"
#include "mail/dispatcher_handoff.h"
#include "platform/machine_root.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/system_info.h"
#include "settings/registry_layout.h"
#include "settings/settings_key.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"
#include "tests/support/wait_for.h"

namespace {

using namespace vellora;
namespace vt = vellora::testing;
namespace fs = std::filesystem;

// True when `part` occurs anywhere in `text`; an empty `part` always matches, so every caller
// passes a non-empty literal.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own temporary root, and every path the fixture builds comes from `root.file`.
// The string fields are filled in SetUp, and some tests reassign `installDir` before calling
// writeConfig.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With both display variables gone, setup cannot open a window, which is what
    // WithoutQuietAndWithoutADisplayItSaysHowToRunIt depends on.
    env.unset("DISPLAY");
    env.unset("WAYLAND_DISPLAY");
    env.unset("QT_QPA_PLATFORM");
    env.set("VELLORA_MONITOR_UI", "headless");
    // Points CUPS clients at a socket path in the root that nothing in this file creates.
    env.set("CUPS_SERVER", root.file("no-cups.sock"));
    tools = root.file("cups-tools");
    fs::create_directories(tools);
    // The scripts folder comes before /usr/bin and /bin, so a lookup of lpstat or lpadmin on $PATH
    // finds the scripts written by fakeCups.
    env.set("PATH", tools + ":/usr/bin:/bin");
    // By default the scheduler reports itself as not running. The install then logs "No CUPS
    // scheduler runs" and no lpadmin call is expected.
    fakeCups(false, 0);
    source = root.file("src");
    installDir = root.file("opt/vellora");
    output = root.file("out");
    fs::create_directories(source);
    fs::create_directories(output);
    // The shipped binaries are taken from the folder that holds the built setup program.
    bin = fs::path(vt::programPath("setup")).parent_path().string();
    // setup runs with `source` as its working directory and reads these files from there; the
    // failure case below expects the message to name "./velldrv".
    for (const char* file : {"velldrv", "libspoolqnt.so", "libspoolq95.so", "mailhop", "vellspool"})
      fs::copy_file(bin + "/" + file, source + "/" + file);
    // Two PPD lines are enough here: the file is only copied into the driver folder and passed to
    // lpadmin by path.
    ASSERT_TRUE(vt::writeFile(source + "/vellora.ppd", "*PPD-Adobe: \"4.3\"\n*ModelName: \"Vellora\"\n"));
    ASSERT_TRUE(vt::writeFile(source + "/lic_vell.txt", "Licence\n"));
    ASSERT_TRUE(vt::writeFile(source + "/VelloraHelp.htm", "<html></html>\n"));
    writeConfig();
  }

  // Stand-in lpstat (scheduler running or not) and lpadmin (records each
  // call as one line of arguments joined by '|', exits with `lpadminStatus`).
  void fakeCups(bool running, int lpadminStatus) {
    // Whatever its arguments, the lpstat script prints a single line saying whether the scheduler
    // is running.
    ASSERT_TRUE(vt::writeFile(tools + "/lpstat", std::string("#!/bin/sh\necho \"scheduler is ") +
                                                     (running ? "running" : "not running") + "\"\n"));
    // The subshell changes IFS only for itself, so "$*" joins the arguments with '|'. For example,
    // `lpadmin -x Tarnwick_Vellora` appends the line "-x|Tarnwick_Vellora", and the script then
    // exits with `lpadminStatus`.
    ASSERT_TRUE(vt::writeFile(tools + "/lpadmin", "#!/bin/sh\n(IFS='|'; echo \"$*\") >> \"" + root.file("lpadmin.calls") +
                                                      "\"\necho 'lpadmin: stand-in'\nexit " +
                                                      std::to_string(lpadminStatus) + "\n"));
    // The scripts must be executable or a $PATH lookup would not run them.
    chmod((tools + "/lpstat").c_str(), 0755);
    chmod((tools + "/lpadmin").c_str(), 0755);
  }

  // `extra` entries come first, so they win over the usual ones.
  void writeConfig(const std::string& extra = {}, const std::string& folder = {}) {
    // The value of `installDir` is read at call time, which is why tests swap the member before
    // calling. The file list mixes spaces after commas and names a file the source lacks; the
    // first test checks how setup treats both.
    ASSERT_TRUE(vt::writeFile((folder.empty() ? source : folder) + "/vellview.ini",
                              "[init]\n" + extra + "quiet=1\ninstallDir=" + installDir + "\nlogfile=" + root.file("setup.log") +
                                  "\nDefaultSaveDir=" + output +
                                  "\nNextAction=1\nfileList=mailhop, vellspool,VelloraHelp.htm,notshipped.txt\n"));
  }

  // setup with `args`, in `folder` (the source by default); its exit status.
  int setup(const std::vector<std::string>& args = {}, const std::string& folder = {},
            platform::RunAsUser as = {}, std::string* errors = nullptr) {
    // The test passes its own arguments after the program path; with none, setup reads only
    // vellview.ini.
    std::vector<std::string> argv = {bin + "/setup"};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::StartOptions options;
    options.workingDirectory = folder.empty() ? source : folder;
    options.stdoutPath = root.file("setup.out");
    // stdout and stderr go to separate files, so `errors` holds only what setup wrote to stderr.
    options.stderrPath = root.file("setup.err");
    options.runAs = as;
    // Removing the old stderr file first keeps one run's errors from being read back after a later
    // run.
    unlink(options.stderrPath.c_str());
    pid_t pid = platform::startProcess(argv, options);
    if (pid <= 0) return -1;
    int code = -1;
    // -1 covers a failed start and any wait that does not end in a normal exit within 120000 ms.
    // Exit codes the tests expect (0, 1, 2) can never be confused with it.
    if (platform::waitForProcess(pid, 120000, &code) != platform::WaitResult::Exited) return -1;
    // `errors` is filled only when setup exited.
    if (errors) *errors = vt::readFile(options.stderrPath);
    return code;
  }

  // Tests that check a line is absent unlink the log first, so text from an earlier setup run
  // cannot match.
  std::string log() const { return vt::readFile(root.file("setup.log")); }
  // The return value is not checked. If the lookup leaves `folder` untouched, the result is an
  // empty string.
  std::string driverDir() const {
    std::string folder;
    platform::getPrinterDriverDirectory("Windows NT x86", folder);
    return folder;
  }
  // An empty result means the printer cannot be opened or its level-2 data cannot be read. The
  // tests use that to assert a printer is gone.
  static std::string portOf(const std::string& printer) {
    platform::PrinterHandle handle;
    platform::PrinterInfo info;
    if (!platform::openPrinter(printer, handle) || !platform::getPrinter(handle, 2, info)) return {};
    return info.portName;
  }
  // A monitor entry counts only when it carries both the monitor name and a non-empty library
  // name.
  static bool monitorRegistered() {
    std::vector<platform::MonitorInfo> monitors;
    platform::enumMonitors(2, monitors);
    for (const auto& m : monitors)
      if (m.name == settings::kMonitorName && !m.dllName.empty()) return true;
    return false;
  }

  vt::TempRoot root;
  vt::ScopedEnv env;
  std::string tools, source, installDir, output, bin;
};

TEST_F(SetupTest, QuietInstallWritesRegistryFilesEntriesAndLog) {
  // There is no printer line in the config, so the printer is named "Tarnwick Vellora" and gets
  // the first port, PDFPORT1:.
  ASSERT_EQ(setup(), 0) << log();
  // Port key: the folder and the installer's defaults.
  settings::SettingsKey port = settings::SettingsKey::forPort("PDFPORT1:");
  EXPECT_EQ(port.readText("installDir"), installDir);
  EXPECT_EQ(port.readNumber("NextAction", 99), 1u);
  EXPECT_EQ(port.readNumber("SaveFilenameAction", 99), 3u);
  EXPECT_EQ(port.readText("DefaultSaveDir"), output);
  EXPECT_EQ(port.readText("Description"), "Vellora Port");
  // The two %s fields are left in the stored command line; the port and printer are already filled
  // in.
  EXPECT_EQ(port.readText("ExecCmdLine"), installDir + "/vellview -nav=\"%s\" -docname=\"%s\" -port=\"PDFPORT1:\" "
                                                       "-printer=\"Tarnwick Vellora\"");
  // The printer on its port, with its driver data.
  EXPECT_EQ(portOf("Tarnwick Vellora"), "PDFPORT1:");
  settings::SettingsKey printer = settings::SettingsKey::forPrinter("Tarnwick Vellora");
  // Compared with the 95/98 test below, where the same value is 0.
  EXPECT_EQ(printer.readNumber("PrinterData4", 99), 0x10u);
  EXPECT_EQ(printer.readText("LaunchOptionsCmd"),
            installDir + "/vellview -config -printer=\"Tarnwick Vellora\" -port=\"PDFPORT1:\"");
  EXPECT_EQ(printer.readNumber("resIndex", 99), 3u);
  EXPECT_EQ(printer.readNumber("imageDPI", 99), 300u);
  EXPECT_EQ(printer.readNumber("jpegImageQuality", 99), 90u);
  EXPECT_TRUE(printer.hasValue("LANG"));
  EXPECT_TRUE(monitorRegistered());
  // Run value, Uninstall key.
  settings::SettingsKey run(settings::kRunKeyPath);
  EXPECT_EQ(run.readText(settings::kRunValueName),
            installDir + "/mailhop -printer=\"Tarnwick Vellora\" -port=\"PDFPORT1:\"");
  settings::SettingsKey uninstallKey(settings::uninstallKeyPath("Tarnwick Vellora"));
  EXPECT_EQ(uninstallKey.readText("DisplayName"), "Tarnwick Vellora");
  EXPECT_EQ(uninstallKey.readText("UninstallString"),
            installDir + "/setup -uninstall -printer=\"Tarnwick Vellora\" -port=\"PDFPORT1:\"");

  // Copied files and their list; the listed file the folder lacks is skipped.
  const std::string drivers = driverDir();
  // The order matters because the whole list is compared: driver files, then the monitor library
  // in the system directory, then the fileList entries as listed. notshipped.txt is left out, and
  // so is libspoolq95.so, which only the 95/98 line copies.
  const std::vector<std::string> copied = {drivers + "/velldrv", drivers + "/vellora.ppd",
                                           platform::systemDirectory() + "/libspoolqnt.so", installDir + "/mailhop",
                                           installDir + "/vellspool", installDir + "/VelloraHelp.htm"};
  EXPECT_EQ(vt::splitLines(vt::readFile(installDir + "/uninstall_copiedFiles")), copied);
  for (const std::string& file : copied) EXPECT_TRUE(vt::fileExists(file)) << file;
  EXPECT_FALSE(vt::fileExists(installDir + "/notshipped.txt"));

  // Menu entries and the dispatcher's autostart entry.
  const std::string menu = root.path() + "/share/applications/Tarnwick Software";
  // The desktop entries quote the whole "-printer=..." argument, unlike the registry command
  // lines, which quote only the value.
  EXPECT_TRUE(contains(vt::readFile(menu + "/VelloraHelp.desktop"), "Exec=xdg-open " + installDir + "/VelloraHelp.htm"));
  EXPECT_TRUE(contains(vt::readFile(menu + "/VelloraOptions.desktop"),
                       "Exec=" + installDir + "/vellview -config \"-printer=Tarnwick Vellora\" -port=PDFPORT1:"));
  EXPECT_TRUE(contains(vt::readFile(root.path() + "/etc/xdg/autostart/vellora-mailhop.desktop"),
                       "Exec=" + installDir + "/mailhop \"-printer=Tarnwick Vellora\" -port=PDFPORT1:"));

  // Log lines: stamp, level, message; copy progress is not logged.
  const std::vector<std::string> lines = vt::splitLines(log());
  ASSERT_FALSE(lines.empty());
  // ",2," is the level field of a log line; the success line checked below carries ",1,".
  EXPECT_TRUE(contains(log(), ",2, No CUPS scheduler runs: the printer gets no CUPS queue"));
  EXPECT_FALSE(contains(log(), "Copying ["));
  const std::string& last = lines.back();
  // The size guard keeps substr(19) and the two indexed reads in range. The stamp is 19
  // characters, with '/' as its third character and '-' as its eleventh.
  ASSERT_GT(last.size(), 20u);
  EXPECT_EQ(last.substr(19), ",1, The install was successful.");
  EXPECT_EQ(last[2], '/');
  EXPECT_EQ(last[10], '-');
}

TEST_F(SetupTest, QuietFailuresExitNonZeroWithTheirMessages) {
  // Each case writes its own folder into the config; `failurePath` marks the case that gets far
  // enough to register the monitor and must undo it.
  struct Case {
    const char* name;
    std::string installDir;
    bool removeDriver;
    std::vector<std::string> messages;
    bool failurePath;
  } cases[] = {
      {"two-character folder", "d:", false, {"Not enuf chars in dir"}, false},
      {"relative folder", "opt/vellora", false, {"Failed to create directory [opt/vellora] as it is not an absolute path"}, false},
      {"driver missing from the folder", installDir, true,
       {"Error copying driver files. File copy error. Source file [./velldrv] does not exist.",
        "The install failed. Please quit all other applications and try to install one more time."},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(root.file("setup.log").c_str());
    // writeConfig reads the member, so the case's folder is swapped in only while the config is
    // written.
    const std::string saved = installDir;
    installDir = c.installDir;
    writeConfig();
    installDir = saved;
    // The driver case comes last, so the earlier cases still run with velldrv in the source.
    if (c.removeDriver) fs::remove(source + "/velldrv");
    EXPECT_EQ(setup(), 1);
    for (const std::string& message : c.messages) EXPECT_TRUE(contains(log(), message)) << log();
    EXPECT_FALSE(contains(log(), "The install was successful."));
    // The handle is a temporary made only because openPrinter needs an lvalue.
    EXPECT_FALSE(platform::openPrinter("Tarnwick Vellora", *std::make_unique<platform::PrinterHandle>()));
    // Only the driver case checks the monitor key; the folder cases stop before the monitor is
    // reached.
    if (c.failurePath) {
      platform::RegKey monitorKey;
      EXPECT_EQ(monitorKey.open(platform::RegHive::LocalMachine, settings::kMonitorKeyPath, platform::kKeyRead),
                platform::kRegNotFound);
    }
  }
}

TEST_F(SetupTest, SecondPrintersTakeTheirOwnPortsAndLeaveTheMonitorAlone) {
  ASSERT_EQ(setup(), 0) << log();
  // Writing installDir under ports 2 and 3 marks them as taken, so the added port for the next
  // printer comes out as PDFPORT4:.
  for (const char* port : {"PDFPORT2:", "PDFPORT3:"})
    ASSERT_TRUE(settings::SettingsKey::forPort(port).writeText("installDir", "/elsewhere"));
  // Without the monitor library in its folder: a copy of it would fail.
  const std::string second = root.file("src2");
  fs::create_directories(second);
  for (const char* file : {"velldrv", "vellora.ppd", "lic_vell.txt"}) fs::copy_file(source + "/" + file, second + "/" + file);
  const std::string firstDir = installDir;
  installDir = root.file("opt/second");
  // The config now lives in the second folder; the first install's config in `source` is
  // untouched.
  writeConfig("printer=Second\naddPort=1\n", second);
  unlink(root.file("setup.log").c_str());
  ASSERT_EQ(setup({}, second), 0) << log();
  EXPECT_EQ(portOf("Second"), "PDFPORT4:");
  EXPECT_EQ(settings::SettingsKey::forPort("PDFPORT4:").readText("installDir"), installDir);
  // No "Print Monitor" line means the monitor step was skipped, even though its library is absent
  // here.
  EXPECT_FALSE(contains(log(), "Print Monitor"));
  EXPECT_FALSE(contains(vt::readFile(installDir + "/uninstall_copiedFiles"), "libspoolqnt.so"));

  // A named second port, from the command line's printer name.
  installDir = root.file("opt/third");
  // This rewrite drops the printer line, so the name comes from -printer=Third. PDFPORT2: is taken
  // even though its key already holds an installDir.
  writeConfig("portName=PDFPORT2:\n", second);
  ASSERT_EQ(setup({"-printer=Third"}, second), 0) << log();
  EXPECT_EQ(portOf("Third"), "PDFPORT2:");

  // Removing the second printer through its registered command leaves the
  // first one and the monitor in place.
  ASSERT_EQ(setup({"-uninstall", "-printer=Second", "-port=PDFPORT4:"}, second), 0) << log();
  // An empty port means the printer Second no longer exists.
  EXPECT_EQ(portOf("Second"), "");
  EXPECT_EQ(portOf("Tarnwick Vellora"), "PDFPORT1:");
  EXPECT_TRUE(monitorRegistered());
  // The first printer's files stay in its own folder.
  EXPECT_TRUE(vt::fileExists(firstDir + "/mailhop"));
}

// The failure path removes what the failed install registered, never the
// ports of printers installed before it.
TEST_F(SetupTest, AFailedInstallOnTheFirstPortKeepsTheOtherPrintersPorts) {
  ASSERT_EQ(setup(), 0) << log();
  const std::string second = root.file("src2");
  fs::create_directories(second);
  // The second source has no licence file, and its install is still expected to succeed.
  for (const char* file : {"velldrv", "vellora.ppd"}) fs::copy_file(source + "/" + file, second + "/" + file);
  const std::string firstDir = installDir;
  installDir = root.file("opt/second");
  writeConfig("printer=Second\nportName=PDFPORT2:\n", second);
  ASSERT_EQ(setup({}, second), 0) << log();
  // Only the member is restored; source/vellview.ini still names the first folder.
  installDir = firstDir;
  fs::remove(source + "/velldrv");
  // With velldrv gone, this reinstall of the first printer fails and takes its failure path.
  EXPECT_EQ(setup(), 1);
  EXPECT_TRUE(contains(log(), "The install failed.")) << log();
  EXPECT_EQ(portOf("Second"), "PDFPORT2:");
  EXPECT_EQ(settings::SettingsKey::forPort("PDFPORT2:").readText("installDir"), root.file("opt/second"));
  // The "gone" default shows PDFPORT1:'s installDir was removed, while PDFPORT2: keeps its own.
  EXPECT_EQ(settings::SettingsKey::forPort("PDFPORT1:").readText("installDir", "gone"), "gone");
  EXPECT_TRUE(monitorRegistered());
}

// On the 95/98 line the monitor starts mailhop itself: nothing is registered
// to start it, and the driver has no data file.
TEST_F(SetupTest, OnThe95LineNoDispatcherIsRegistered) {
  // The comment on the same line says this switches the spooler layer as well.
  env.set("VELLORA_WINVER", "98");  // the 95/98 line for the spooler too
  ASSERT_EQ(setup(), 0) << log();
  EXPECT_EQ(settings::SettingsKey(settings::kRunKeyPath).readText(settings::kRunValueName, "none"), "none");
  EXPECT_FALSE(vt::fileExists(root.path() + "/etc/xdg/autostart/vellora-mailhop.desktop"));
  const std::string list = vt::readFile(installDir + "/uninstall_copiedFiles");
  // The trailing newline makes the match cover a whole line of the list.
  EXPECT_TRUE(contains(list, platform::systemDirectory() + "/libspoolq95.so\n")) << list;
  EXPECT_FALSE(contains(list, "vellora.ppd")) << list;
  EXPECT_EQ(settings::SettingsKey::forPrinter("Tarnwick Vellora").readNumber("PrinterData4", 99), 0u);
  // Uninstall is also expected to succeed on this line.
  EXPECT_EQ(setup({"-uninstall"}), 0) << log();
}

TEST_F(SetupTest, TheArchiveClientComponentWhenAskedFor) {
  // Each file's content is just its own name, enough for a copy to be checked.
  for (const char* file : {"libombroSnd.so", "Vaultadmin", "license.txt", "readme.txt", "Vaulter", "Vaultmail",
                           "VaultmailConfigure.bat", "libmimepp_core.so", "libmimepp_net.so", "libmimepp_util.so"})
    ASSERT_TRUE(vt::writeFile(source + "/" + file, file));
  writeConfig("installCorvault=1\ninstallVaultmail=1\nserverAddress=archive.example\nportNum=8080\n");
  ASSERT_TRUE(settings::SettingsKey::forArchiveClient().writeText("folderId", "stale"));
  ASSERT_EQ(setup(), 0) << log();
  settings::SettingsKey archive = settings::SettingsKey::forArchiveClient();
  EXPECT_EQ(archive.readNumber("FirstTime", 0), 1u);
  EXPECT_EQ(archive.readText("adminAppExe"), installDir + "/Vaultadmin");
  EXPECT_EQ(archive.readText("ServerAddress"), "archive.example");
  EXPECT_EQ(archive.readNumber("portNum", 0), 8080u);
  // The config sets no SSL port, yet 443 is expected.
  EXPECT_EQ(archive.readNumber("SSLportNum", 0), 443u);
  EXPECT_FALSE(archive.hasValue("folderId"));
  EXPECT_TRUE(vt::fileExists(installDir + "/libmimepp_util.so"));
  const std::string menu = root.path() + "/share/applications/Tarnwick Software";
  for (const char* entry : {"Vaultadmin", "Vaultmail", "VaultmailConfigure"})
    EXPECT_TRUE(vt::fileExists(menu + "/" + entry + ".desktop")) << entry;
  // Uninstall takes the menu entries and the folder with them.
  ASSERT_EQ(setup({"-uninstall"}), 0) << log();
  // Uninstall removes the menu folder itself, not only the entries in it.
  EXPECT_FALSE(fs::exists(menu));
  EXPECT_FALSE(vt::fileExists(installDir + "/Vaultadmin"));
}

TEST_F(SetupTest, RightsCheckFailsForAUserWhoIsNotTheAdministrator) {
  // Running setup under another account needs root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run setup as another user";
  platform::RunAsUser nobody = platform::lookUpRunAsUser("nobody");
  if (!nobody.valid) GTEST_SKIP() << "no user nobody";
  // The store exists and belongs to the administrator.
  ASSERT_TRUE(settings::SettingsKey(settings::kRunKeyPath).writeText("probe", "x"));
  const std::string logs = root.file("logs");
  fs::create_directories(logs);
  // Mode 0777 lets `nobody` write the log that the assertions read.
  chmod(logs.c_str(), 0777);
  ASSERT_TRUE(vt::writeFile(source + "/vellview.ini", "[init]\nquiet=1\ninstallDir=" + installDir + "\nlogfile=" +
                                                          logs + "/setup.log\n"));
  EXPECT_EQ(setup({}, {}, nobody), 1);
  const std::string text = vt::readFile(logs + "/setup.log");
  const std::size_t rights = text.find("You must have Administrator permissions to install Vellora.");
  const std::size_t failed = text.find("The install failed.");
  ASSERT_NE(rights, std::string::npos) << text;
  ASSERT_NE(failed, std::string::npos) << text;
  // The rights message must come before the failure message.
  EXPECT_LT(rights, failed);
  // A refused install must not even create the install folder.
  EXPECT_FALSE(fs::exists(installDir));
}

TEST_F(SetupTest, UninstallWhileTheViewerRunsNamesItAndRemovesNothing) {
  // A copy of sleep under the viewer's file name gives a running process with that executable.
  fs::copy_file("/bin/sleep", source + "/vellview");
  writeConfig("fileList=mailhop,vellview\n");
  ASSERT_EQ(setup(), 0) << log();
  const std::vector<std::string> copied = vt::splitLines(vt::readFile(installDir + "/uninstall_copiedFiles"));
  // The viewer keeps running for 120 seconds, well beyond the uninstall attempt.
  pid_t viewer = platform::startProcess({installDir + "/vellview", "120"});
  ASSERT_GT(viewer, 0);
  EXPECT_EQ(setup({"-uninstall"}), 1);
  EXPECT_TRUE(contains(log(), "You must shut down the [vellview] program before attempting to un-install."));
  EXPECT_TRUE(contains(log(), "The un-install failed."));
  // The refused uninstall removes no file from the list, and leaves the port and monitor in place.
  for (const std::string& file : copied) EXPECT_TRUE(vt::fileExists(file)) << file;
  EXPECT_EQ(portOf("Tarnwick Vellora"), "PDFPORT1:");
  EXPECT_TRUE(monitorRegistered());
  // The viewer is stopped and reaped before the retry, so the second uninstall finds no viewer
  // running.
  platform::terminateProcess(viewer);
  platform::waitForProcess(viewer, vt::kPatienceMs);
  EXPECT_EQ(setup({"-uninstall"}), 0) << log();
  for (const std::string& file : copied) EXPECT_FALSE(vt::fileExists(file)) << file;
}

TEST_F(SetupTest, UninstallStopsOurDispatcherAndNoProcessThatOnlySharesItsName) {
  ASSERT_EQ(setup(), 0) << log();
  pid_t dispatcher = platform::startProcess({installDir + "/mailhop", "-printer=Tarnwick Vellora", "-port=PDFPORT1:"});
  ASSERT_GT(dispatcher, 0);
  const std::string user = platform::currentUserName();
  // The path is built from the current user's dispatcher folder and event name. Its existence is
  // taken as the sign the dispatcher is up before uninstall asks it to stop.
  const std::string socket =
      mail::dispatcherFolder(user) + "/" + platform::eventFileName(mail::dispatcherEventName(user));
  ASSERT_TRUE(vt::waitFor([&] { return vt::fileExists(socket); }));
  // Another program of the same name, elsewhere.
  fs::create_directories(root.file("other"));
  // Same file name as the dispatcher, but another path; uninstall must leave this process running.
  fs::copy_file("/bin/sleep", root.file("other/mailhop"));
  pid_t decoy = platform::startProcess({root.file("other/mailhop"), "120"});
  ASSERT_GT(decoy, 0);

  ASSERT_EQ(setup({"-uninstall"}), 0) << log();
  int code = -1;
  ASSERT_EQ(platform::waitForProcess(dispatcher, vt::kPatienceMs, &code), platform::WaitResult::Exited);
  EXPECT_EQ(code, 0) << "asked to stop, the dispatcher ends on its own";
  // A zero wait timing out means the decoy is still alive.
  EXPECT_EQ(platform::waitForProcess(decoy, 0), platform::WaitResult::TimedOut);
  platform::terminateProcess(decoy);
  platform::waitForProcess(decoy, vt::kPatienceMs);
  EXPECT_FALSE(vt::fileExists(root.path() + "/etc/xdg/autostart/vellora-mailhop.desktop"));
  // The "gone" default shows the Run value was deleted, not just emptied.
  EXPECT_EQ(settings::SettingsKey(settings::kRunKeyPath).readText(settings::kRunValueName, "gone"), "gone");
}

TEST_F(SetupTest, CupsQueueIsMadeAndRemovedWhereASchedulerRuns) {
  struct Case {
    const char* name;
    int lpadminStatus;
    int installStatus;
  } cases[] = {{"lpadmin works", 0, 0}, {"lpadmin fails", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts are rewritten for each case, and the call record is cleared so `calls` holds
    // only this case's calls.
    fakeCups(true, c.lpadminStatus);
    unlink(root.file("lpadmin.calls").c_str());
    EXPECT_EQ(setup(), c.installStatus) << log();
    std::vector<std::string> calls = vt::splitLines(vt::readFile(root.file("lpadmin.calls")));
    ASSERT_FALSE(calls.empty());
    // The queue name has the space replaced by '_'. The device is vellora:/ followed by the port,
    // the PPD comes from the driver folder, the display name keeps its space, and -E is passed
    // last.
    EXPECT_EQ(calls.back(), "-p|Tarnwick_Vellora|-v|vellora:/PDFPORT1:|-P|" + driverDir() +
                                "/vellora.ppd|-D|Tarnwick Vellora|-E");
    if (c.installStatus != 0) {
      EXPECT_TRUE(contains(log(), "lpadmin could not create the CUPS queue [Tarnwick_Vellora]"));
      EXPECT_TRUE(contains(log(), "The install failed."));
      // The failure case stops before uninstall.
      continue;
    }
    EXPECT_EQ(setup({"-uninstall"}), 0) << log();
    calls = vt::splitLines(vt::readFile(root.file("lpadmin.calls")));
    // Uninstall's last lpadmin call deletes the queue by the same underscored name.
    EXPECT_EQ(calls.back(), "-x|Tarnwick_Vellora");
  }
}

// Every value of every key under the given top keys, as "key\name=type:bytes".
void dumpKey(const std::string& path, std::vector<std::string>& out) {
  platform::RegKey key;
  if (key.open(platform::RegHive::LocalMachine, path, platform::kKeyRead) != platform::kRegOk) return;
  std::string name;
  platform::RegValue value;
  for (uint32_t i = 0; key.enumValue(i, name, &value) == platform::kRegOk; ++i)
    out.push_back(path + "\\" + name + "=" + std::to_string(value.type) + ":" +
                  std::string(value.data.begin(), value.data.end()));
  // Subkey names are collected first and visited afterwards, so each subtree's lines follow its
  // parent's values.
  std::vector<std::string> subkeys;
  for (uint32_t i = 0; key.enumSubKey(i, name) == platform::kRegOk; ++i) subkeys.push_back(name);
  for (const std::string& sub : subkeys) dumpKey(path + "\\" + sub, out);
}

// The state of the root: registry values and regular files, apart from the
// store itself, the log and the test's own folders. Empty keys and folders
// are not state.
std::vector<std::string> machineState(const std::string& root) {
  std::vector<std::string> state;
  for (const char* top : {"SYSTEM", "SOFTWARE"}) dumpKey(top, state);
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string().substr(root.size());
    // "/setup." covers setup.out and setup.err; the log and the test's own folders are excluded as
    // well.
    if (!entry.is_regular_file() || path.starts_with("/registry.db") || path == "/setup.log" ||
        path.starts_with("/src/") || path.starts_with("/out/") || path.starts_with("/cups-tools/") ||
        path.starts_with("/setup."))
      continue;
    state.push_back(path);
  }
  // Sorting makes the comparison independent of the order the iterator and the key enumeration
  // produce.
  std::sort(state.begin(), state.end());
  return state;
}

TEST_F(SetupTest, InstallPrintUninstallLeavesTheRootAsItWas) {
  // A Run value that belongs to another program must survive install and uninstall, since it is
  // part of `before`.
  ASSERT_TRUE(settings::SettingsKey(settings::kRunKeyPath).writeText("Other program", "/usr/bin/other"));
  const std::vector<std::string> before = machineState(root.path());
  ASSERT_EQ(setup(), 0) << log();
  std::string printed;
  // The document sits in src/, which machineState ignores.
  const std::string document = root.file("src/report.pdf");
  ASSERT_EQ(vt::runProgram({"sh", "-c", "printf '.TH R 1\\n.SH NAME\\nr \\\\- quarterly\\n' | groff -man -Tpdf > '" +
                                             document + "'"}),
            0);
  // `printed` captures vellspool's output and is shown if the print fails.
  ASSERT_EQ(vt::runProgram({installDir + "/vellspool", "print", document, "--title", "Quarterly report"}, &printed), 0)
      << printed;
  // The printed file lands in out/, which is excluded from the state, so it may remain after
  // uninstall.
  EXPECT_TRUE(vt::fileExists(output + "/Quarterly report.pdf"));
  ASSERT_EQ(setup({"-uninstall"}), 0) << log();
  EXPECT_TRUE(contains(log(), "'Tarnwick Vellora' printer software has been removed."));
  // Anything left over by install or uninstall, whether a file or a registry value, shows up as a
  // difference here.
  EXPECT_EQ(machineState(root.path()), before);
}

TEST_F(SetupTest, AQuietReinstallReplacesThePreviousInstallation) {
  ASSERT_EQ(setup(), 0) << log();
  unlink(root.file("setup.log").c_str());
  // A second quiet install over the first must succeed without any "failed" line.
  ASSERT_EQ(setup(), 0) << log();
  EXPECT_FALSE(contains(log(), "failed")) << log();
  std::vector<platform::PrinterInfo> printers;
  ASSERT_TRUE(platform::enumPrinters(2, printers));
  // The reinstall replaced the printer rather than adding a second one.
  EXPECT_EQ(printers.size(), 1u);
  EXPECT_TRUE(monitorRegistered());
}

TEST_F(SetupTest, WithoutQuietAndWithoutADisplayItSaysHowToRunIt) {
  // quiet=2 is not the quiet value that the message names, so setup wants a display, and SetUp
  // removed both display variables.
  ASSERT_TRUE(vt::writeFile(source + "/vellview.ini", "[init]\nquiet=2\n"));
  std::string errors;
  // Exit code 2 is distinct from the install failure code 1 used above.
  EXPECT_EQ(setup({}, {}, {}, &errors), 2);
  EXPECT_TRUE(contains(errors, "quiet=1")) << errors;
  // No printer was installed.
  EXPECT_EQ(portOf("Tarnwick Vellora"), "");
}

}  // namespace
