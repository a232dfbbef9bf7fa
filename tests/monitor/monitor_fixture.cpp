/*
 * Builds the per-test world for the monitor tests and drives jobs the way a spooler host would.
 * SetUp makes a temporary root with an output folder and forces the headless UI through env_.
 * setUpPrinter then runs the spool setup that registers the parameterised monitor build, its port
 * and its printer. runJob uses queueJob and the library's port calls to push one job through,
 * while makeRecorder/recordedArgs and scriptUi/transcript give tests a program whose arguments and
 * a scripted UI whose log can be read back. setUpPrinter must run before queueJob or runJob, since
 * both need the printer and the registered monitor.
 */
#include "tests/monitor/monitor_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/wait_for.h"

namespace vellora::testing {

// Each test gets a fresh root. out_ is created here because setUpPrinter uses it as the default
// DefaultSaveDir and tests list it for their results.
void MonitorFixture::SetUp() {
  root_ = std::make_unique<TempRoot>();
  out_ = root_->file("out");
  mkdir(out_.c_str(), 0755);
  script_ = root_->file("ui.script");
  // Never a real dialog waiting for a person, even on a desktop.
  env_.set("VELLORA_MONITOR_UI", "headless");
  // These are cleared so values from the caller's environment cannot reach the monitor and change
  // which program opens files or how random names are seeded.
  env_.unset("VELLORA_SHELL_OPEN");
  env_.unset("VELLORA_MONITOR_SEED");
  env_.unset("VELLORA_WINVER");
}

// Restores the headless UI and clears the variables before root_ is reset. This keeps the script
// path and recorder path, which point into the root being deleted, from staying in the
// environment.
void MonitorFixture::TearDown() {
  env_.set("VELLORA_MONITOR_UI", "headless");
  env_.unset("VELLORA_SHELL_OPEN");
  env_.unset("VELLORA_MONITOR_SEED");
  root_.reset();
}

// libraryDir is programPath("") with one trailing slash removed, so "/build/bin/" becomes
// "/build/bin". With copyLibrary false, the build's own library is registered rather than a copy.
void MonitorFixture::setUpPrinter(const settings::InstallConfig& config, const std::string& port,
                                  const std::string& printer) {
  spooler::SpoolSetup setup;
  setup.monitorBuild = GetParam();
  setup.libraryDir = std::string(programPath(""));
  if (!setup.libraryDir.empty() && setup.libraryDir.back() == '/') setup.libraryDir.pop_back();
  setup.installDir = root_->file("install");
  setup.copyLibrary = false;
  setup.portName = port;
  setup.printerName = printer;
  setup.config = config;
  // Defaults fill only keys the caller left out, so a test's config always wins. Without one,
  // output goes to out_, NextAction is "1" and SaveFilenameAction is "2".
  if (!setup.config.count("DefaultSaveDir")) setup.config["DefaultSaveDir"] = out_;
  if (!setup.config.count("NextAction")) setup.config["NextAction"] = "1";
  if (!setup.config.count("SaveFilenameAction")) setup.config["SaveFilenameAction"] = "2";
  mkdir(setup.installDir.c_str(), 0755);
  std::string error;
  // An ASSERT in a void helper only returns from this helper. The calling test goes on unless it
  // checks for a fatal failure.
  ASSERT_TRUE(spooler::runSpoolSetup(setup, &error)) << error;
}

// The lookup goes by the monitor's registered name on every call. runJob checks the result for
// null before using it.
const platform::MonitorLibrary* MonitorFixture::monitor() const {
  return platform::loadMonitor("PDF Port Monitor");
}

// Failures are recorded as EXPECTs, so this still returns. If addJob never set the id, the result
// is 0.
platform::DWORD MonitorFixture::queueJob(const std::string& title, const std::string& printer,
                                         const std::string& user) {
  platform::PrinterHandle handle;
  EXPECT_TRUE(platform::openPrinter(printer, handle));
  platform::JobSubmission submission;
  submission.document = title;
  submission.userName = user;
  platform::DWORD id = 0;
  EXPECT_TRUE(platform::addJob(handle, submission, &id));
  // Leaves the job in printing status, the state the monitor sees when StartDocPort is called for
  // it.
  platform::setJobStatus(handle, id, platform::kJobStatusPrinting, platform::kJobStatusSpooling);
  return id;
}

// title may be null so tests can start a document with no title. The queued job then gets an empty
// document name.
MonitorFixture::JobRun MonitorFixture::runJob(const std::string* title,
                                              const std::vector<std::string>& blocks, const std::string& port,
                                              const std::string& printer,
                                              const std::function<void(platform::DWORD)>& beforeEnd) {
  JobRun run;
  const platform::MonitorLibrary* library = monitor();
  EXPECT_NE(library, nullptr);
  // With no library the result stays default: jobId 0, nothing started, no writes.
  if (!library) return run;
  run.jobId = queueJob(title ? *title : std::string(), printer);
  platform::HANDLE handle = nullptr;
  EXPECT_TRUE(library->openPort(port, &handle));
  run.started = library->startDocPort(handle, printer, run.jobId, title);
  for (const std::string& block : blocks) {
    platform::DWORD written = 0;
    // Each block is a separate WritePort call. writes and written keep one entry per block in
    // order, so two blocks give two entries in each.
    run.writes.push_back(library->writePort(handle, reinterpret_cast<const uint8_t*>(block.data()),
                                            static_cast<platform::DWORD>(block.size()), &written));
    run.written.push_back(written);
  }
  platform::PrinterHandle printerHandle;
  platform::openPrinter(printer, printerHandle);
  platform::JobInfo job;
  // The status text is read before EndDocPort and removeJob, while the job record still exists and
  // holds the output path.
  if (platform::getJob(printerHandle, run.jobId, 1, job)) run.outputPath = job.statusText;
  // beforeEnd lets a test pause, cancel or fail the job so that EndDocPort sees that state.
  if (beforeEnd) beforeEnd(run.jobId);
  run.ended = library->endDocPort(handle);
  EXPECT_TRUE(library->closePort(handle));
  // The job is removed whatever EndDocPort returned, so the next run starts with no leftover
  // record.
  platform::removeJob(printerHandle, run.jobId);
  return run;
}

// The script writes each argument plus a NUL to <path>.args.tmp, then renames the file.
// <path>.args therefore appears only once complete, and recordedArgs never reads a half-written
// file.
std::string MonitorFixture::makeRecorder(const std::string& name) {
  std::string path = root_->file(name);
  writeFile(path,
            "#!/bin/sh\n"
            "printf '%s\\0' \"$@\" > \"$0.args.tmp\"\n"
            "mv \"$0.args.tmp\" \"$0.args\"\n");
  chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> MonitorFixture::recordedArgs(const std::string& recorder, int waitMs) {
  std::string file = recorder + ".args";
  std::vector<std::string> args;
  // Returns empty when the file does not appear within waitMs. Tests pass a short wait when they
  // only need to show the program did not run.
  if (!waitFor([&] { return fileExists(file); }, waitMs)) return args;
  std::string text = readFile(file);
  size_t start = 0;
  // Splits on NUL terminators. Every argument ends with one, so "a\0b\0" gives {"a","b"} with no
  // trailing empty entry.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

// Lines come from <script>.log split on '\n'. "x\ny\n" gives {"x","y"}, a last line without a
// newline is kept, and "a\n\nb" keeps the empty middle line.
std::vector<std::string> MonitorFixture::transcript() const {
  std::vector<std::string> lines;
  std::string text = readFile(script_ + ".log");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Writes one answer per line and switches VELLORA_MONITOR_UI from headless to script:<path>. An
// empty list still selects the scripted UI, which then simply has no answers.
void MonitorFixture::scriptUi(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  writeFile(script_, text);
  env_.set("VELLORA_MONITOR_UI", "script:" + script_);
}

// Names are sorted so tests can compare against a fixed vector. A folder that cannot be opened
// gives an empty list.
std::vector<std::string> listFolder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string pdfBytes(int pages, const std::string& title) {
  FixtureOptions options;
  options.pages = pages;
  options.title = title;
  return makeProductPdf(options);
}

}  // namespace vellora::testing
