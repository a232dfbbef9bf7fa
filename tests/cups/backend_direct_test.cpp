// The backend run by hand, the way cupsd runs it (as CUPS's testbackend
// does): the device listing, bad calls and refused owners, each answered
// with CUPS's exit code and a line the print dialog shows; nothing of a
// refused job is written anywhere.
#include <cups/backend.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "settings/registry_layout.h"
#include "spooler/spool_setup.h"
#include "tests/monitor/job_safety_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

namespace vellora::testing {
namespace {

// One backend call, with its environment and expected answer.
struct Call {
  const char* label;
  std::vector<std::string> args;  // after argv[0]
  const char* deviceUri;          // null: unset
  // null deletes the value from the system config key before the call.
  const char* standIn;            // the remote-job user value; null: absent
  int exitCode;
  const char* says;  // in standard output (listing) or standard error
};

TEST(CupsBackendDirect, AnswersEachCallWithCupsExitCodeAndReason) {
  TempRoot root;
  spooler::SpoolSetup setup;
  setup.monitorBuild = "spoolqnt";
  // The library comes from the folder of the built vellora program and is registered by path, so
  // nothing is copied into the system directory.
  setup.libraryDir = std::filesystem::path(programPath("vellora")).parent_path().string();
  setup.installDir = setup.libraryDir;
  setup.copyLibrary = false;
  const std::string out = root.file("out");
  mkdir(out.c_str(), 0777);
  // Saves are pointed at this empty folder, so the check after each call shows that no refused job
  // left a file.
  setup.config["DefaultSaveDir"] = out;
  std::string error;
  ASSERT_TRUE(spooler::runSpoolSetup(setup, &error)) << error;

  // Expected messages are substrings; each one is looked for in standard output and standard error
  // together.
  const Call calls[] = {
      {"no arguments: the device for lpinfo",
       {},
       nullptr,
       nullptr,
       CUPS_BACKEND_OK,
       "direct vellora:/PDFPORT1: \"Vellora PDF\""},
      {"too few arguments", {"1", "alice", "title"}, nullptr, nullptr, CUPS_BACKEND_FAILED, "Usage:"},
      {"another scheme",
       {"1", "root", "t", "1", ""},
       "ipp://host/printers/x",
       nullptr,
       CUPS_BACKEND_STOP,
       "ERROR: The device URI \"ipp://host/printers/x\" names no Vellora port"},
      {"a port no printer uses",
       {"1", "root", "t", "1", ""},
       "vellora:/PDFPORT9:",
       nullptr,
       CUPS_BACKEND_STOP,
       "ERROR: No Vellora printer uses the port PDFPORT9:"},
      {"a user without an account",
       {"1", "nobody-here-7", "Word - X.doc", "1", ""},
       "vellora:/PDFPORT1:",
       nullptr,
       CUPS_BACKEND_CANCEL,
       "ERROR: Vellora saves files only for users of this computer; \"nobody-here-7\""},
      {"a user named with a slash",
       {"1", "../root", "Word - X.doc", "1", ""},
       "vellora:/PDFPORT1:",
       nullptr,
       CUPS_BACKEND_CANCEL,
       "has no account here"},
      {"root is never the stand-in",
       {"1", "nobody-here-7", "Word - X.doc", "1", ""},
       "vellora:/PDFPORT1:",
       "root",
       CUPS_BACKEND_CANCEL,
       "ERROR: the user named for jobs of remote users (\"root\") cannot take them"},
      {"a stand-in without an account",
       {"1", "nobody-here-7", "Word - X.doc", "1", ""},
       "vellora:/PDFPORT1:",
       "nobody-here-8",
       CUPS_BACKEND_CANCEL,
       "(\"nobody-here-8\") cannot take them"},
  };
  settings::SettingsKey config(settings::kSystemConfigKeyPath);
  for (const Call& c : calls) {
    SCOPED_TRACE(c.label);
    ScopedEnv uri("DEVICE_URI", c.deviceUri);
    // The value is written or deleted before every call, so one case's setting never carries into
    // the next.
    if (c.standIn)
      ASSERT_TRUE(config.writeText(settings::kCupsRemoteJobUserValue, c.standIn));
    else
      config.deleteValue(settings::kCupsRemoteJobUserValue);
    // argv[0] is the program path, followed by the case's arguments, as a backend receives them.
    std::vector<std::string> argv = {programPath("vellora")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string stdoutText, stderrText;
    EXPECT_EQ(runWithin(argv, 60000, &stdoutText, &stderrText), c.exitCode) << stderrText;
    EXPECT_NE((stdoutText + stderrText).find(c.says), std::string::npos) << stdoutText << stderrText;
    // After every call, whatever its exit code, the save folder must still be empty.
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
}

}  // namespace
}  // namespace vellora::testing
