// A private machine root with the monitor registered (the build's own
// library, by absolute path), one printer on PDFPORT1:, and helpers to drive
// the monitor directly as a spooler host does, through the real dlopen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "settings/settings_key.h"
#include "spooler/spool_setup.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_root.h"

namespace vellora::testing {

class MonitorFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers monitor (build GetParam()), port and printer; extra port
  // settings come from `config` (installer configuration entries).
  void setUpPrinter(const settings::InstallConfig& config,
                    const std::string& port = "PDFPORT1:", const std::string& printer = "Tarnwick Vellora");
  settings::SettingsKey portKey(const std::string& port = "PDFPORT1:") const {
    return settings::SettingsKey::forPort(port);
  }
  const platform::MonitorLibrary* monitor() const;

  // Queues a job on the printer as a host does (status printing).
  platform::DWORD queueJob(const std::string& title, const std::string& printer = "Tarnwick Vellora",
                           const std::string& user = {});

  struct JobRun {
    platform::DWORD jobId = 0;
    platform::BOOL started = 0;
    std::vector<platform::BOOL> writes;
    std::vector<platform::DWORD> written;
    platform::BOOL ended = 0;
    std::string outputPath;  // the job's status text before EndDocPort
  };
  // One whole job: OpenPort, StartDocPort, WritePort per block, EndDocPort,
  // ClosePort; the job record is removed afterwards as the host does.
  // `beforeEnd` runs between the last WritePort and EndDocPort.
  JobRun runJob(const std::string* title, const std::vector<std::string>& blocks,
                const std::string& port = "PDFPORT1:", const std::string& printer = "Tarnwick Vellora",
                const std::function<void(platform::DWORD)>& beforeEnd = {});

  // A stand-in program that records its arguments (NUL-separated) into
  // <path>.args when it runs.
  std::string makeRecorder(const std::string& name);
  // Waits (up to 20 s) for a recorder's arguments; empty when it never ran.
  static std::vector<std::string> recordedArgs(const std::string& recorder, int waitMs = 20000);
  // Lines of the scripted UI's transcript.
  std::vector<std::string> transcript() const;
  // Uses the scripted job windows with these answers.
  void scriptUi(const std::vector<std::string>& lines);

  // Variables a test sets go through env_: they are undone after TearDown,
  // however the test ended.
  ScopedEnv env_;
  std::unique_ptr<TempRoot> root_;
  std::string out_;     // the output folder (DefaultSaveDir)
  std::string script_;  // scripted UI file
};

std::vector<std::string> listFolder(const std::string& dir);
std::string pdfBytes(int pages, const std::string& title);

}  // namespace vellora::testing
