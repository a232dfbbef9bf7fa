// Files of one conversion: what the input is, temporary files that are
// removed on every path, and the output that appears only when complete.
#pragma once

#include <cstdio>
#include <string>

namespace vellora::driver {

enum class InputKind { Empty, Pdf, PostScript, Unknown, Unreadable };

// Tells the input's kind by its first bytes: "%PDF-" within the first 1024
// bytes (producers may put junk before it), or PostScript ("%!", after an
// optional ^D or a UTF-8 byte-order mark, or the binary header of a DOS EPS
// file). `error` gets the system's reason when the file cannot be read.
InputKind detectInputKind(const std::string& path, std::string* error);

// A temporary file that is removed when the object ends, unless released.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates an empty file (mode 0600, never an existing one) whose name
  // starts with `prefix` (a folder and the start of a name). False with
  // `error` set when it cannot be made.
  bool create(const std::string& prefix, std::string* error);
  const std::string& path() const { return path_; }
  // The open descriptor (owned), or -1.
  int fd() const { return fd_; }
  void closeFd();
  // Forgets the descriptor without closing it (another owner took it).
  void forgetFd() { fd_ = -1; }
  // Keeps the file: it is no longer removed.
  void release() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// A temporary folder removed with everything in it when the object ends.
class TempFolder {
 public:
  TempFolder() = default;
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // Creates a fresh folder (mode 0700) named `prefix` and a unique ending.
  bool create(const std::string& prefix, std::string* error);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Copies all of standard input into `file`; false with `error` on a read or
// write failure.
bool spoolStandardInput(TempFile& file, std::string* error);

// Copies a file to standard output; false with `error` on failure.
bool copyToStandardOutput(const std::string& path, std::string* error);

// The folder of a path ("." for a bare name), without a trailing '/'.
std::string folderOf(const std::string& path);

// Makes `file` the file at `target`: flushes it to disk and renames it.
bool commitOutput(TempFile& file, const std::string& target, std::string* error);

}  // namespace vellora::driver
