// The job's windows shown by a helper program (vellmonui, Qt) that the
// monitor starts and speaks to over a pipe. The monitor itself stays free of
// any GUI toolkit.
//
// Protocol. The helper's standard input and output are one end of a local
// stream socket pair. Both ways, a message is one line of UTF-8 text ended by
// "\n": fields separated by TAB, the first field the verb. Inside a field a
// backslash escapes: "\\" backslash, "\t" tab, "\n" newline, "\r" return.
//
//   helper -> monitor, once at start:   ready
//   monitor -> helper                   helper -> monitor
//   progress CAPTION TEXT CANCEL TITLE  progress-shown | progress-failed,
//                                       later progress-cancelled (Cancel or
//                                       Escape; the dialog is gone then)
//   close-progress                      progress-closed
//   saveas CAPTION FILTERNAME PATTERN    saveas-chosen PATH | saveas-cancelled
//          PROPOSEDNAME STARTDIR
//   whatnext CAPTION CREATED PATH       whatnext 1003|1004|1005
//            QUESTION VIEW SEND CLOSE
//   message CAPTION TEXT STYLE          message-closed
//   quit                                (the helper exits; so it does at the
//                                       end of its input)
// Texts come from the monitor's string table, so the helper holds none. An
// empty CAPTION for saveas leaves the toolkit's own title. STYLE is the
// message-box style number (0x40 information, 0x30 warning, 0x10 error).
//
// One helper per job, started when a window is first needed and ended by
// end(). The spooler thread waits for each answer (modal dialogs wait for
// the person); a reader thread takes the helper's lines and turns
// progress-cancelled into the job's `error` at once. If the helper cannot be
// started, does not answer its start or dies, the rest of the job goes on
// with the headless face, so no job is lost.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/job_windows.h"
#include "monitor/strings.h"
#include "platform/process.h"

extern char** environ;

namespace vellora::monitor {

namespace {

using Fields = std::vector<std::string>;

constexpr int kStrSaveAs = 1110;  // the save-as dialog's caption

constexpr auto kStartWait = std::chrono::seconds(10);  // the original waited about 10 s for its dialog
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr int kReapTries = 150;  // 20 ms each: 3 s, then the helper is killed

std::string escapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

Fields splitLine(const std::string& line) {
  Fields fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void logLine(const std::string& text) {
  std::string line = "vellora monitor: " + text + "\n";
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

class PipeWindows : public JobWindows {
 public:
  explicit PipeWindows(std::string helper) : helper_(std::move(helper)), headless_(makeHeadlessWindows()) {}
  ~PipeWindows() override { stopHelper(); }
  PipeWindows(const PipeWindows&) = delete;
  PipeWindows& operator=(const PipeWindows&) = delete;

  bool startProgress(std::atomic<int32_t>* cancel, const std::string& documentTitle) override {
    if (!ensureStarted()) return headless_->startProgress(cancel, documentTitle);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancel_ = cancel;  // before the dialog shows: an early Cancel is not lost
    }
    Fields reply;
    if (!request({"progress", loadString(kStrDialogCaption), loadString(kStrGenerating),
                  loadString(kStrCancel), documentTitle},
                 {"progress-shown", "progress-failed"}, kStartWait, reply)) {
      dropCancel();
      return headless_->startProgress(cancel, documentTitle);
    }
    if (reply[0] == "progress-failed") {
      // The job goes on without a progress dialog.
      dropCancel();
      logLine("Failed to create dialog");
      return true;
    }
    progressShown_ = true;
    return true;
  }

  void progress(uint64_t) override {}

  void closeProgress() override {
    dropCancel();
    if (!progressShown_) return;
    progressShown_ = false;
    Fields reply;
    request({"close-progress"}, {"progress-closed"}, kCloseWait, reply);
  }

  void end() override { stopHelper(); }

  SaveAsResult saveAs(const SaveAsRequest& r, std::string& chosenPath) override {
    Fields reply;
    if (!ensureStarted() || !request({"saveas", loadString(kStrSaveAs), r.filterDescription, r.filterPattern,
                                      r.proposedName, r.initialDir},
                                     {"saveas-chosen", "saveas-cancelled"}, kForever, reply))
      return headless_->saveAs(r, chosenPath);
    if (reply[0] == "saveas-cancelled" || reply.size() < 2 || reply[1].empty())
      return SaveAsResult::Cancelled;
    chosenPath = reply[1];
    return SaveAsResult::Chosen;
  }

  int whatNext(const std::string& outputPath) override {
    Fields reply;
    if (!ensureStarted() || !request({"whatnext", loadString(kStrDialogCaption), loadString(kStrFileCreated),
                                      outputPath, loadString(kStrWhatNext), loadString(kStrViewPdf),
                                      loadString(kStrSendPdf), loadString(kStrClose)},
                                     {"whatnext"}, kForever, reply))
      return headless_->whatNext(outputPath);
    int choice = reply.size() > 1 ? std::atoi(reply[1].c_str()) : 0;
    if (choice != kWhatNextView && choice != kWhatNextSend && choice != kWhatNextClose) return kWhatNextClose;
    return choice;
  }

  void messageBox(const std::string& text, const std::string& caption, unsigned style) override {
    Fields reply;
    if (!ensureStarted() ||
        !request({"message", caption, text, std::to_string(style)}, {"message-closed"}, kForever, reply))
      headless_->messageBox(text, caption, style);
  }

 private:
  static constexpr auto kForever = std::chrono::hours(24 * 365);

  bool ensureStarted() {
    if (failed_) return false;
    if (fd_ >= 0) return true;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
      return fail("no pipe for the UI helper");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    // Nothing else of the host (its files, the job's file) goes to the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string program = helper_;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (rc != 0) {
      ::close(pair[0]);
      return fail("cannot start the UI helper " + helper_);
    }
    pid_ = pid;
    fd_ = pair[0];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dead_ = false;
      replies_.clear();
    }
    reader_ = std::thread([this] { readLoop(); });
    Fields reply;
    if (!waitFor({"ready"}, kStartWait, reply)) return fail("the UI helper " + helper_ + " did not start");
    return true;
  }

  // Sends one message and waits for one of `verbs` (others are stale and
  // dropped). False, with the helper given up, when it is gone or silent.
  bool request(const Fields& message, const std::vector<std::string>& verbs, std::chrono::seconds wait,
               Fields& reply) {
    if (fd_ < 0) return false;
    std::string line;
    for (size_t i = 0; i < message.size(); ++i) line += (i ? "\t" : "") + escapeField(message[i]);
    line += '\n';
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("the UI helper is gone");
      done += static_cast<size_t>(n);
    }
    if (!waitFor(verbs, wait, reply)) return fail("the UI helper is gone or does not answer");
    return true;
  }

  bool waitFor(const std::vector<std::string>& verbs, std::chrono::seconds wait, Fields& reply) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!replies_.empty()) {
        Fields next = std::move(replies_.front());
        replies_.pop_front();
        for (const std::string& verb : verbs) {
          if (next[0] == verb) {
            reply = std::move(next);
            return true;
          }
        }
      }
      if (dead_) return false;
      if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && replies_.empty()) return false;
    }
  }

  void readLoop() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t eol;
      while ((eol = pending.find('\n')) != std::string::npos) {
        Fields fields = splitLine(pending.substr(0, eol));
        pending.erase(0, eol + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        if (fields[0] == "progress-cancelled") {
          if (cancel_) cancel_->store(1);
        } else {
          replies_.push_back(std::move(fields));
          cv_.notify_all();
        }
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    dead_ = true;
    cv_.notify_all();
  }

  void dropCancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = nullptr;
  }

  bool fail(const std::string& why) {
    if (!failed_) logLine(why + "; the job goes on without windows");
    failed_ = true;
    progressShown_ = false;
    stopHelper();
    return false;
  }

  void stopHelper() {
    dropCancel();
    if (fd_ < 0) return;
    static const char kQuit[] = "quit\n";
    ssize_t ignored = ::send(fd_, kQuit, sizeof kQuit - 1, MSG_NOSIGNAL);
    (void)ignored;
    ::shutdown(fd_, SHUT_WR);
    int status = 0;
    bool reaped = false;
    for (int i = 0; i < kReapTries && !reaped; ++i) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR))
        reaped = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!reaped) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    ::shutdown(fd_, SHUT_RDWR);  // wakes the reader even if a grandchild holds the other end
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    fd_ = -1;
    pid_ = -1;
    progressShown_ = false;
  }

  std::string helper_;
  std::unique_ptr<JobWindows> headless_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool failed_ = false;  // given up: headless for the rest of the job
  bool progressShown_ = false;
  std::thread reader_;
  std::mutex mutex_;  // guards what the reader shares: the three below
  std::condition_variable cv_;
  std::deque<Fields> replies_;
  bool dead_ = false;
  std::atomic<int32_t>* cancel_ = nullptr;
};

}  // namespace

std::unique_ptr<JobWindows> makePipeWindows(const std::string& helperProgram) {
  return std::make_unique<PipeWindows>(helperProgram);
}

// Beside the monitor library (a build folder), beside the host program (the
// install folder, where vellspool lives while the library is copied into the
// system folder), then the default install folder.
std::string findUiHelper() {
  static const char kHelper[] = "vellmonui";
  auto besideFile = [](const std::string& file) {
    size_t slash = file.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : file.substr(0, slash)) + "/" + kHelper;
  };
  std::vector<std::string> candidates;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&findUiHelper), &info) && info.dli_fname)
    candidates.push_back(besideFile(info.dli_fname));
  candidates.push_back(platform::programDirectory() + "/" + kHelper);
  candidates.push_back(std::string("/opt/vellora/") + kHelper);
  for (const std::string& candidate : candidates)
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

}  // namespace vellora::monitor
