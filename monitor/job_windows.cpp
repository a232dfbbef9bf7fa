// The headless and scripted faces of the job's windows, and the choice
// between them.
#include "monitor/job_windows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>

namespace vellora::monitor {

namespace {

// Escapes carriage returns and newlines as backslash-r and backslash-n, so a message spanning
// lines stays one log line. Backslashes already in the text pass unchanged.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Gives the folder a save goes to when no person chooses: the dialog's start folder when set,
// otherwise the fallback.
std::string folderOf(const std::string& dir, const std::string& fallback) {
  if (!dir.empty()) return dir;
  return fallback;
}

// No display: messages go to the log (standard error); nothing waits for a
// person.
class HeadlessWindows : public JobWindows {
 public:
  // Returns true without keeping `cancel`, so a headless job is never cancelled from this side.
  bool startProgress(std::atomic<int32_t>*, const std::string&) override { return true; }
  void progress(uint64_t) override {}
  void closeProgress() override {}
  void end() override {}
  // Never asks anyone. With initialDir empty, fallbackDir "/srv/pdf" and proposedName
  // "report.pdf", the path is "/srv/pdf/report.pdf". Fallback, not Chosen, tells the caller that
  // nobody picked it.
  SaveAsResult saveAs(const SaveAsRequest& request, std::string& chosenPath) override {
    // Nobody can choose: the title-based name in the folder the dialog would
    // open (else the port's default folder), so the job is not lost.
    std::string name = request.proposedName.empty() ? "untitled" : request.proposedName;
    std::string dir = folderOf(request.initialDir, request.fallbackDir);
    chosenPath = dir + "/" + name;
    log("Save As", "no display; saving as " + chosenPath);
    return SaveAsResult::Fallback;
  }
  // Logs the path and always answers Close, so nothing is viewed or sent.
  int whatNext(const std::string& outputPath) override {
    log("Vellora", "The PDF file has been created: " + outputPath);
    return kWhatNextClose;
  }
  void messageBox(const std::string& text, const std::string& caption, unsigned) override {
    log(caption, text);
  }

 private:
  // Writes each message to standard error in one unbuffered write; a short or failed write is
  // ignored.
  static void log(const std::string& caption, const std::string& text) {
    std::string line = "vellora monitor: " + oneLine(caption) + ": " + oneLine(text) + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
  }
};

// Answers read from a script, consumed in order by every job of the process:
//   saveas=<path> | saveas=cancel | saveas=fallback
//   whatnext=1003|1004|1005
//   progress=ok | progress=fail | progress=cancel-at=<bytes>
// Every window shown is appended to <script>.log, one line each.
struct Script {
  // Serialises both the taking of answers and the appends to the transcript.
  std::mutex mutex;
  // Keyed by the text before a line's first '='; each queue keeps the script's order.
  std::map<std::string, std::deque<std::string>> answers;
  std::string logPath;

  // An unknown key or an exhausted queue yields `fallback`. For an unknown key, operator[] leaves
  // an empty queue behind.
  std::string next(const std::string& key, const std::string& fallback) {
    std::lock_guard<std::mutex> lock(mutex);
    auto& queue = answers[key];
    if (queue.empty()) return fallback;
    std::string answer = queue.front();
    queue.pop_front();
    return answer;
  }
  // Opens with O_APPEND and closes for each line, so nothing stays buffered. When the file cannot
  // be opened, the line is dropped.
  void log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text = oneLine(line) + "\n";
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
  }
};

// Reads the script once, at the first request for its path, and keeps it for the whole process, so
// later edits are not seen. A missing file leaves every queue empty, so each window gets its
// default. A line "saveas=/a=b" gives the key "saveas" and the answer "/a=b"; lines with no '='
// are skipped.
Script& scriptFor(const std::string& path) {
  static std::mutex mutex;
  // Allocated and never deleted, so the map is not destroyed at exit.
  static auto* scripts = new std::map<std::string, std::unique_ptr<Script>>();
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*scripts)[path];
  if (!slot) {
    slot = std::make_unique<Script>();
    slot->logPath = path + ".log";
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      slot->answers[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
  }
  return *slot;
}

class ScriptedWindows : public JobWindows {
 public:
  explicit ScriptedWindows(Script& script) : script_(script) {}
  // With "fail" the cancel pointer is not kept, so closeProgress later logs nothing.
  bool startProgress(std::atomic<int32_t>* cancel, const std::string& documentTitle) override {
    std::string answer = script_.next("progress", "ok");
    if (answer == "fail") {
      script_.log("progress failed");
      return false;
    }
    cancel_ = cancel;
    // Ten is the length of "cancel-at=": "cancel-at=4096" gives 4096, and a non-number gives 0.
    if (answer.rfind("cancel-at=", 0) == 0) cancelAt_ = std::strtoull(answer.c_str() + 10, nullptr, 10);
    script_.log("progress: " + documentTitle);
    // A zero threshold presses Cancel at once, after the progress line is logged.
    if (cancelAt_ == 0 && answer.rfind("cancel-at=", 0) == 0) pressCancel();
    return true;
  }
  // Presses Cancel once, at the first count reaching the threshold. With cancel-at=4096, counts of
  // 3000 then 6000 press it at 6000, and the zeroed threshold stops repeats.
  void progress(uint64_t bytesWritten) override {
    if (cancel_ && cancelAt_ && bytesWritten >= cancelAt_) {
      pressCancel();
      cancelAt_ = 0;
    }
  }
  void closeProgress() override {
    if (cancel_) script_.log("progress closed");
    cancel_ = nullptr;
  }
  void end() override { script_.log("end"); }
  SaveAsResult saveAs(const SaveAsRequest& request, std::string& chosenPath) override {
    // Without a scripted answer, the dialog counts as cancelled.
    std::string answer = script_.next("saveas", "cancel");
    script_.log("saveas: " + request.filterDescription + "|" + request.filterPattern + "|" +
                request.proposedName + "|" + request.initialDir + " -> " + answer);
    if (answer == "cancel") return SaveAsResult::Cancelled;
    if (answer == "fallback") {
      // Unlike the headless face, an empty proposedName is kept, which gives a path ending in '/'.
      chosenPath = folderOf(request.initialDir, request.fallbackDir) + "/" + request.proposedName;
      return SaveAsResult::Fallback;
    }
    chosenPath = answer;
    return SaveAsResult::Chosen;
  }
  int whatNext(const std::string& outputPath) override {
    // A non-numeric answer becomes 0 and is returned as is; the default 1005 is Close.
    int answer = std::atoi(script_.next("whatnext", "1005").c_str());
    script_.log("whatnext: " + outputPath + " -> " + std::to_string(answer));
    return answer;
  }
  void messageBox(const std::string& text, const std::string& caption, unsigned) override {
    script_.log("message: " + caption + ": " + text);
  }

 private:
  void pressCancel() {
    script_.log("cancel");
    cancel_->store(1);
  }
  Script& script_;
  std::atomic<int32_t>* cancel_ = nullptr;
  uint64_t cancelAt_ = 0;
};

}  // namespace

std::unique_ptr<JobWindows> makeHeadlessWindows() { return std::make_unique<HeadlessWindows>(); }

// "script:/tmp/s" reads /tmp/s and writes /tmp/s.log, and "qt:/usr/bin/x" runs that program.
// "headless" or any other value ends at the last line.
std::unique_ptr<JobWindows> makeJobWindows() {
  const char* choice = std::getenv("VELLORA_MONITOR_UI");
  std::string ui = choice ? choice : "";
  if (ui.rfind("script:", 0) == 0) return std::make_unique<ScriptedWindows>(scriptFor(ui.substr(7)));
  if (ui.rfind("qt:", 0) == 0) return makePipeWindows(ui.substr(3));
  if (ui == "qt" || ui.empty()) {
    // A helper started by a host running as root would browse and write
    // the file system as root from its save-as dialog: such hosts stay
    // headless unless told otherwise.
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    std::string helper = findUiHelper();
    // An explicit "qt" needs only a helper that was found; an unset choice also needs a display
    // and a non-root effective user.
    if (!helper.empty() && (ui == "qt" || (display && geteuid() != 0))) return makePipeWindows(helper);
  }
  return std::make_unique<HeadlessWindows>();
}

}  // namespace vellora::monitor
