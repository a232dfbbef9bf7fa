/*
 * Exercises the settings layer on a registry store kept in a temporary folder. It covers password
 * scrambling, a port's security values, typed reads with fallbacks, access lists per key, per-user
 * writes across processes, and the values the installer writes. Most tests build a TempRoot and a
 * platform::Registry over it, then work through SettingsKey objects bound to that registry. The
 * cross-user test instead constructs keys without an explicit registry in forked children.
 * valueNames reads names back in enumeration order, and tests compare that order as exact
 * sequences.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "settings/installer_defaults.h"
#include "settings/password_scramble.h"
#include "settings/registry_layout.h"
#include "settings/security_values.h"
#include "settings/settings_key.h"
#include "tests/support/temp_root.h"

using namespace vellora;
using namespace vellora::settings;
using vellora::testing::TempRoot;

namespace {

// EXPECT rather than ASSERT, so a failed open still returns null and the caller's later checks
// fail.
platform::Registry* store(const TempRoot& root) {
  std::string error;
  platform::Registry* registry = platform::Registry::atRoot(root.path(), &error);
  EXPECT_NE(registry, nullptr) << error;
  return registry;
}

// Enumerates indices from 0 until enumValue stops returning kRegOk; a key that cannot be opened
// yields an empty list.
std::vector<std::string> valueNames(const SettingsKey& key) {
  platform::RegKey open;
  std::vector<std::string> names;
  std::string name;
  if (key.open(open))
    for (uint32_t i = 0; open.enumValue(i, name) == platform::kRegOk; ++i) names.push_back(name);
  return names;
}

}  // namespace

TEST(PasswordScrambling, StoredFormRoundTrips) {
  const std::string key = kPasswordScramblingKeyDefault;
  // "ümlaut" is several UTF-8 bytes, so the sizes below count bytes, not characters.
  for (std::string password : {"abc", "x", "a much longer password with spaces", "ümlaut", "P@ss\\w\"rd"}) {
    SCOPED_TRACE(password);
    std::string stored = scramblePassword(password, key);
    // Two hex digits per byte, including a terminating NUL: "abc" gives 2 * 4 = 8.
    EXPECT_EQ(stored.size(), 2 * (password.size() + 1));
    EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos) << stored;
    EXPECT_EQ(unscramblePassword(stored, key), password);
    // Unscrambling with a different key must not give the password back.
    EXPECT_NE(unscramblePassword(stored, "another-key-1234"), password);
  }
  EXPECT_EQ(scramblePassword("abc", key).size(), 8u) << "three characters and the NUL";
  // An empty password is stored as an empty string, not as a lone NUL pair.
  EXPECT_EQ(scramblePassword("", key), "");
  EXPECT_EQ(unscramblePassword("", key), "");
  // Upper-case digits read too; reading stops at a pair that is not hex.
  std::string stored = scramblePassword("abc", key);
  std::string upper = stored;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(unscramblePassword(upper, key), "abc");
  // The third pair is replaced with "zz", so only the first two characters come back.
  EXPECT_EQ(unscramblePassword(stored.substr(0, 4) + "zz" + stored.substr(6), key), "ab");
}

TEST(SecurityValues, AbsentEnabledFlagLeavesTheViewerDefaults) {
  TempRoot root;
  SettingsKey port = SettingsKey::forPort(kDefaultPortName, store(root));
  ASSERT_TRUE(
      port.writeText(port::kSdOwnerPassword, scramblePassword("owner", kPasswordScramblingKeyDefault)));
  ASSERT_TRUE(port.writeNumber(port::kSdKeyLen, 16));
  SecuritySettings settings;
  // Without sd_enabled the load reports false and leaves every field at its default, even though
  // sd_op and sd_keyLen exist.
  EXPECT_FALSE(loadSecuritySettings(port, settings, kPasswordScramblingKeyDefault));
  EXPECT_FALSE(settings.enabled);
  EXPECT_EQ(settings.ownerPassword, "");
  EXPECT_EQ(settings.keyLength, 5);
  EXPECT_EQ(settings.permissions, -64);

  // With sd_enabled present, absent values read as -64 and 5.
  ASSERT_TRUE(port.deleteValue(port::kSdKeyLen));
  ASSERT_TRUE(port.writeNumber(port::kSdEnabled, 1));
  // Now the load succeeds; the deleted key length and the never-written permissions take their
  // defaults.
  EXPECT_TRUE(loadSecuritySettings(port, settings, kPasswordScramblingKeyDefault));
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.ownerPassword, "owner");
  EXPECT_EQ(settings.permissions, -64);
  EXPECT_EQ(settings.keyLength, 5);
}

TEST(SecurityValues, SaveWritesInOrderAndLoadsBack) {
  TempRoot root;
  SettingsKey port = SettingsKey::forPort("PDFPORT2:", store(root));
  SecuritySettings saved{true, "own", "usr", -60, 16};
  ASSERT_TRUE(saveSecuritySettings(port, saved, kPasswordScramblingKeyDefault));
  // The expected list fixes the order in which saveSecuritySettings writes the five values.
  EXPECT_EQ(valueNames(port),
            (std::vector<std::string>{"sd_permissionFlags", "sd_enabled", "sd_keyLen", "sd_op", "sd_up"}));
  // "usr" plus NUL is four bytes, eight hex digits.
  EXPECT_EQ(port.readText(port::kSdUserPassword).size(), 8u);
  SecuritySettings loaded;
  ASSERT_TRUE(loadSecuritySettings(port, loaded, kPasswordScramblingKeyDefault));
  EXPECT_EQ(loaded.enabled, saved.enabled);
  EXPECT_EQ(loaded.ownerPassword, saved.ownerPassword);
  EXPECT_EQ(loaded.userPassword, saved.userPassword);
  EXPECT_EQ(loaded.permissions, saved.permissions);
  EXPECT_EQ(loaded.keyLength, saved.keyLength);

  // Deletion removes every security value, leaving the key with none.
  EXPECT_TRUE(deleteSecuritySettings(port));
  EXPECT_TRUE(valueNames(port).empty());
}

TEST(SettingsKey, ReadsFallBackToTheDefault) {
  TempRoot root;
  platform::Registry* registry = store(root);
  SettingsKey port = SettingsKey::forPort(kDefaultPortName, registry);
  ASSERT_TRUE(port.writeNumber(port::kNextAction, 4));
  ASSERT_TRUE(port.writeText(port::kDefaultSaveDir, "/home/user/pdf"));
  // One character over kMaxTextLength reads as the fallback; exactly kMaxTextLength reads in full.
  ASSERT_TRUE(port.writeText("TooLong", std::string(kMaxTextLength + 1, 'x')));
  ASSERT_TRUE(port.writeText("JustFits", std::string(kMaxTextLength, 'x')));

  EXPECT_EQ(port.readNumber(port::kNextAction, 0), 4u);
  EXPECT_EQ(port.readNumber(port::kTrimNameChar, port::kTrimNameCharDefault), 45u);
  // Reads check the stored type: text read as a number, or a number read as text, gives the
  // fallback.
  EXPECT_EQ(port.readNumber(port::kDefaultSaveDir, 7), 7u) << "text is not a number";
  EXPECT_EQ(port.readText(port::kNextAction, "d"), "d") << "a number is not text";
  EXPECT_EQ(port.readText(port::kDefaultSaveDir), "/home/user/pdf");
  EXPECT_EQ(port.readText(port::kDefaultExtension, port::kDefaultExtensionDefault), ".pdf");
  EXPECT_EQ(port.readText("TooLong", "fallback"), "fallback");
  EXPECT_EQ(port.readText("JustFits").size(), kMaxTextLength);
  // A null text is refused and creates no value.
  EXPECT_FALSE(port.writeText("Missing", nullptr));
  EXPECT_FALSE(port.hasValue("Missing"));

  // A key with an empty path: reads return the fallback and writes fail.
  SettingsKey nowhere("", false, registry);
  EXPECT_EQ(nowhere.readNumber("x", 9), 9u);
  EXPECT_FALSE(nowhere.writeNumber("x", 1));
}

TEST(SettingsKey, OnlyKeysThatUsersWriteGetTheEveryUserList) {
  TempRoot root;
  platform::Registry* registry = store(root);
  struct Case {
    SettingsKey key;
    platform::KeyAcl expected;
  };
  // Port, printer and archive-client keys must be writable by every user; the run and monitor keys
  // only by administrators.
  const Case cases[] = {
      {SettingsKey::forPort(kDefaultPortName, registry), platform::KeyAcl::EveryUserReadWrite},
      {SettingsKey::forPrinter(kDefaultPrinterName, registry), platform::KeyAcl::EveryUserReadWrite},
      {SettingsKey::forArchiveClient(registry), platform::KeyAcl::EveryUserReadWrite},
      {SettingsKey(kRunKeyPath, false, registry), platform::KeyAcl::AdministratorsOnly},
      {SettingsKey(kMonitorKeyPath, false, registry), platform::KeyAcl::AdministratorsOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.path());
    // Writing a probe value makes sure the key exists before its access list is read.
    ASSERT_TRUE(c.key.writeNumber("probe", 1));
    platform::RegKey key;
    // Opened directly, outside SettingsKey, to read the list the store recorded.
    ASSERT_EQ(key.open(platform::RegHive::LocalMachine, c.key.path(), platform::kKeyRead, registry),
              platform::kRegOk);
    platform::KeyAcl acl;
    ASSERT_EQ(key.getAcl(acl), platform::kRegOk);
    EXPECT_EQ(acl, c.expected);
  }
}

// An ordinary user saves options on the port key and reads, but cannot
// change, the administrator's keys.
TEST(SettingsKey, OrdinaryUserWritesPortSettingsOnly) {
  // Switching to another user needs root; otherwise the test skips.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody'";
  TempRoot root;
  const std::string vellreg = vellora::testing::programPath("vellreg");
  // The store is made by other processes so that the child below is the
  // first in this process to open it.
  ASSERT_EQ(vellora::testing::runProgram({vellreg, "set", kRunKeyPath, kRunValueName, "mailhop"}), 0);
  {
    // This child writes as root, so the port key and its access list come from a SettingsKey
    // write, not from the vellreg run.
    pid_t pid = fork();
    if (pid == 0) {
      SettingsKey port = SettingsKey::forPort(kDefaultPortName);
      _exit(port.writeNumber(port::kNextAction, 1) ? 0 : 1);  // as root: creates the key and its list
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The port key must exist before the unprivileged child below runs.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The group is dropped before the user, since after setuid the process may no longer change
    // its group. Exit code 10 marks a failed drop.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(10);
    SettingsKey port = SettingsKey::forPort(kDefaultPortName);
    SettingsKey run(kRunKeyPath);
    int failures = 0;
    // Each failed check sets its own bit: 1 and 2 for the port write and read-back, 4 and 8 if the
    // run value was changed, 16 if a new key could be made.
    if (!port.writeNumber(port::kNextAction, 2)) failures |= 1;
    if (port.readNumber(port::kNextAction, 0) != 2) failures |= 2;
    if (run.writeText(kRunValueName, "planted")) failures |= 4;
    if (run.readText(kRunValueName) != "mailhop") failures |= 8;
    if (SettingsKey("SOFTWARE\\New").writeNumber("x", 1)) failures |= 16;
    _exit(failures);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit mask of failed checks";
  std::string out;
  vellora::testing::runProgram({vellreg, "query", portKeyPath(kDefaultPortName), "NextAction"}, &out);
  EXPECT_EQ(out, "1\n") << "the user's value is the user's own; root reads the machine's";
}

TEST(PasswordScrambling, EveryReaderUsesTheOneSetting) {
  TempRoot root;
  platform::Registry* registry = store(root);
  // With nothing configured, the built-in default is used.
  EXPECT_EQ(passwordScramblingKey(registry), kPasswordScramblingKeyDefault);
  SettingsKey config(kSystemConfigKeyPath, false, registry);
  // Writing the value under the system configuration key changes what passwordScramblingKey
  // returns.
  ASSERT_TRUE(config.writeText(kPasswordScramblingKeyValue, "0123456789abcdef"));
  EXPECT_EQ(passwordScramblingKey(registry), "0123456789abcdef");
}

TEST(InstallerDefaults, PortValuesFromConfigurationOrDefaults) {
  TempRoot root;
  platform::Registry* registry = store(root);
  SettingsKey port = SettingsKey::forPort("PDFPORT3:", registry);
  InstallTarget target{"/opt/vellora", "PDFPORT3:", "Office PDF", true};
  // The lower-case "nextaction" still sets NextAction to 4, and the empty ExecCmdLine entry still
  // yields the built command line.
  InstallConfig config{{"nextaction", "4"}, {"EmailTo", "a@example.org"}, {"ExecCmdLine", ""}};
  // A value already on the key is replaced by the configuration's EmailTo.
  ASSERT_TRUE(port.writeText(port::kEmailTo, "old@example.org"));
  ASSERT_TRUE(writeInstallerPortDefaults(port, config, target));

  EXPECT_EQ(valueNames(port),
            (std::vector<std::string>{"EmailTo", "NextAction", "SaveFilenameAction", "DefaultSaveFilename",
                                      "EmailSubject", "EmailBody", "EmailCC", "EmailBCC",
                                      "showCorvaultButton", "DefaultSaveDir", "ExecCmdLine", "Description"}));
  EXPECT_EQ(port.readNumber(port::kNextAction, 0), 4u);
  EXPECT_EQ(port.readNumber(port::kSaveFilenameAction, 0), 3u);
  EXPECT_EQ(port.readText(port::kDefaultSaveFilename), "adjf3.pdf");
  EXPECT_EQ(port.readText(port::kEmailTo), "a@example.org");
  EXPECT_EQ(port.readNumber(port::kShowCorvaultButton, 0), 1u);
  EXPECT_EQ(port.readText(port::kDefaultSaveDir), defaultSaveFolder());
  // The command line is built from the install folder, the port and the printer name.
  EXPECT_EQ(port.readText(port::kExecCmdLine),
            "/opt/vellora/vellview -nav=\"%s\" -docname=\"%s\" -port=\"PDFPORT3:\" -printer=\"Office PDF\"");
  EXPECT_EQ(port.readText(port::kDescription), "Vellora Port");
}

TEST(InstallerDefaults, PrinterDriverData) {
  TempRoot root;
  platform::Registry* registry = store(root);
  struct Case {
    InstallConfig config;
    bool win2000;
    uint32_t data4;
    uint32_t resIndex;
    std::string lang;
  };
  // Each case first sets ResIndex to 77. win2000 selects PrinterData4 0x10 or 0, an absent
  // resIndex writes 3, and Language is cut to nine characters.
  const Case cases[] = {
      {{}, true, 0x10, 3, ""},
      {{{"resIndex", "1"}, {"Language", "deutsch-ch-1234"}}, false, 0, 1, "deutsch-c"},
      {{{"resIndex", "-1"}}, true, 0x10, 77, ""},  // a negative entry leaves the value alone
  };
  for (const Case& c : cases) {
    SettingsKey printerKey = SettingsKey::forPrinter("P", registry);
    ASSERT_TRUE(printerKey.writeNumber(printer::kResIndex, 77));
    // The install folder ends in a slash, yet the command line below has a single one.
    InstallTarget target{"/opt/vellora/", "PDFPORT1:", "P", c.win2000};
    EXPECT_TRUE(writeInstallerPrinterDefaults(printerKey, c.config, target));
    EXPECT_EQ(printerKey.readNumber(printer::kPrinterData4, 9), c.data4);
    EXPECT_EQ(printerKey.readNumber(printer::kResIndex, 9), c.resIndex);
    EXPECT_EQ(printerKey.readNumber(printer::kImageDPI, 0), 300u);
    EXPECT_EQ(printerKey.readNumber(printer::kJpegImageQuality, 0), 90u);
    EXPECT_EQ(printerKey.readText(printer::kLang, "?"), c.lang);
    EXPECT_EQ(printerKey.readText(printer::kLaunchOptionsCmd),
              "/opt/vellora/vellview -config -printer=\"P\" -port=\"PDFPORT1:\"");
  }
}
