/*
 * Classifies an input by its first bytes and manages the temporary files and folders of one
 * conversion, which their destructors remove. Standard input is spooled into a TempFile and
 * finished output can be copied to standard output. commitOutput flushes a finished TempFile and
 * renames it onto the target, then releases it so the destructor no longer unlinks it. On any
 * earlier failure the TempFile keeps its path and is removed when it ends.
 */
#include "driver/job_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/file_descriptor.h"

namespace vellora::driver {

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Copies everything from `in` to `out` with one fixed buffer.
bool copyStream(int in, int out, const std::string& inName, const std::string& outName, std::string* error) {
  // One 64 KiB buffer serves the whole copy; a read interrupted by a signal is retried, and a read
  // of 0 bytes ends the copy successfully.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = systemError("cannot read " + inName);
      return false;
    }
    if (n == 0) return true;
    if (!platform::writeAll(out, buffer.data(), static_cast<size_t>(n))) {
      if (error) *error = systemError("cannot write " + outName);
      return false;
    }
  }
}

bool startsWith(const std::string& s, size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

}  // namespace

InputKind detectInputKind(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = systemError("cannot open " + path);
    return InputKind::Unreadable;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = path + " is not a regular file";
    return InputKind::Unreadable;
  }
  // Reads in a loop because read may return fewer bytes than asked; a file shorter than 1024 bytes
  // simply ends the loop early.
  std::string head(1024, '\0');
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = ::read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      if (error) *error = systemError("cannot read " + path);
      return InputKind::Unreadable;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  if (head.empty()) return InputKind::Empty;

  // The PDF test comes first, so any head containing "%PDF-" counts as PDF even if it also starts
  // with "%!".
  if (head.find("%PDF-") != std::string::npos) return InputKind::Pdf;
  if (startsWith(head, 0, "\xC5\xD0\xD3\xC6")) return InputKind::PostScript;  // DOS EPS binary header
  size_t at = 0;
  // The skips stack: a byte-order mark then ^D then "%!" gives at = 4, and "%!" is then compared
  // from there.
  if (startsWith(head, 0, "\xEF\xBB\xBF")) at = 3;
  if (at < head.size() && head[at] == '\x04') ++at;  // the ^D some drivers send first
  if (startsWith(head, at, "%!")) return InputKind::PostScript;
  return InputKind::Unknown;
}

TempFile::~TempFile() {
  closeFd();
  if (!path_.empty()) ::unlink(path_.c_str());
}

// Reusing an object first closes and removes its earlier file, so nothing is left behind.
bool TempFile::create(const std::string& prefix, std::string* error) {
  closeFd();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  std::string name = prefix + "XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkstemp fills in the XXXXXX in the buffer and creates the file exclusively with mode 0600.
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    if (error) *error = systemError("cannot create a temporary file in " + folderOf(name));
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  fd_ = fd;
  path_ = buffer.data();
  return true;
}

void TempFile::closeFd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Errors while removing are ignored, since a destructor has no way to report them.
TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool TempFolder::create(const std::string& prefix, std::string* error) {
  std::string name = prefix + "XXXXXX";
  // mkdtemp rewrites the XXXXXX inside `name` itself, so `name` becomes the real path.
  if (::mkdtemp(name.data()) == nullptr) {
    if (error) *error = systemError("cannot create a temporary folder in " + folderOf(name));
    return false;
  }
  path_ = name;
  return true;
}

bool spoolStandardInput(TempFile& file, std::string* error) {
  if (file.fd() < 0) {
    if (error) *error = "no temporary file for standard input";
    return false;
  }
  return copyStream(STDIN_FILENO, file.fd(), "standard input", file.path(), error);
}

bool copyToStandardOutput(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = systemError("cannot open " + path);
    return false;
  }
  bool ok = copyStream(fd, STDOUT_FILENO, path, "standard output", error);
  ::close(fd);
  return ok;
}

// "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool commitOutput(TempFile& file, const std::string& target, std::string* error) {
  // Without an open descriptor it opens the path only to flush it, and closes that descriptor
  // again.
  int fd = file.fd() >= 0 ? file.fd() : ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0 && fd != file.fd()) ::close(fd);
  if (!synced) {
    if (error) *error = systemError("cannot write " + file.path());
    return false;
  }
  // Output files belong to the user; the temporary file was made 0600.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(file.path().c_str(), 0666 & ~mask);
  // A failed rename leaves the file owned, so the destructor still removes it.
  if (::rename(file.path().c_str(), target.c_str()) != 0) {
    if (error) *error = systemError("cannot write " + target);
    return false;
  }
  file.closeFd();
  file.release();
  return true;
}

}  // namespace vellora::driver
