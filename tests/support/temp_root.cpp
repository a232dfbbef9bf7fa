/*
 * Gives each test a fresh folder under the system temp directory, exported as VELLORA_ROOT through
 * a ScopedEnv member and removed recursively when the TempRoot goes. runProgram spawns a program
 * without a shell and captures its standard output and error through two temporary files, which it
 * reads back and deletes before returning. The other helpers read, write, test for and split whole
 * files.
 */
#include "tests/support/temp_root.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vellora::testing {

TempRoot::TempRoot() {
  std::string base = std::filesystem::temp_directory_path().string() + "/vellora-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and returns base's own buffer, or null on failure; then
  // path_ stays empty and the destructor removes nothing.
  char* made = mkdtemp(base.data());
  path_ = made ? made : "";
  // Traversable by an unprivileged child that a test runs as another user.
  if (made) chmod(made, 0755);
  root_.set("VELLORA_ROOT", path_);
}

TempRoot::~TempRoot() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  std::string outFile = std::filesystem::temp_directory_path().string() + "/vellora-run-XXXXXX";
  std::string errFile = outFile;
  int outFd = mkstemp(outFile.data());
  int errFd = mkstemp(errFile.data());
  if (outFd < 0 || errFd < 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (rc == 0) {
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, the same value as a failed spawn.
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The child wrote through the same open files and left the shared offsets at their ends, so
  // rewinding first lets drain read from the start.
  lseek(outFd, 0, SEEK_SET);
  lseek(errFd, 0, SEEK_SET);
  std::string outText = drain(outFd), errText = drain(errFd);
  close(outFd);
  close(errFd);
  unlink(outFile.c_str());
  unlink(errFile.c_str());
  if (out) *out = outText;
  if (err) *err = errText;
  return rc == 0 ? status : -1;
}

std::string programPath(const std::string& name) {
  // Tests and programs are built into the same folder (build/bin).
  std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  return self + "/" + name;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Example: "a\n\nb" gives {"a", "", "b"}; "a\n" gives {"a"}, because start then equals the size
// and the loop ends; an empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vellora::testing
