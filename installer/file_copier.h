// The installer's file copier and its make-directory rule.
//
// Files in use are replaced the Linux way: the new file is written beside
// the old one and renamed over it, so a running program keeps the file it
// has open and the next start gets the new one. No replacement ever waits
// for a restart, so the installer never asks to restart the computer.
#pragma once

#include <string>
#include <vector>

#include "installer/reporter.h"

namespace vellora::installer {

// The progress window: a caption and a number of steps, advanced once per
// copy and per deletion. Quiet mode has none (a null pointer).
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void begin(const std::string& caption, int steps) = 0;
  virtual void step() = 0;
  virtual void end() = 0;
};

class FileCopier {
 public:
  FileCopier(Reporter& reporter, Progress* progress) : reporter_(reporter), progress_(progress) {}
  ~FileCopier();
  FileCopier(const FileCopier&) = delete;
  FileCopier& operator=(const FileCopier&) = delete;

  void begin(const std::string& caption, int steps);
  void setSource(const std::string& folder) { source_ = folder; }
  void setDestination(const std::string& folder) { destination_ = folder; }
  bool sourceExists(const std::string& name) const;

  // Copies source/name to destination/name. A destination newer than the
  // source is kept when the user says so (not an error); the very same file
  // is left alone. False with the message in `error`.
  bool copy(const std::string& name, std::string* error);

  // "uninstall_copiedFiles" in `folder`: one full path a line.
  bool writeCopiedList(const std::string& folder) const;
  bool readCopiedList(const std::string& folder);
  // Deletes every listed file (advancing the progress), then empties the list.
  void deleteAll();

  const std::vector<std::string>& copied() const { return copied_; }
  const std::vector<std::string>& skipped() const { return skipped_; }
  const std::vector<std::string>& failed() const { return failed_; }

 private:
  Reporter& reporter_;
  Progress* progress_;
  bool progressShown_ = false;
  std::string source_ = ".";
  std::string destination_;
  std::vector<std::string> copied_;
  std::vector<std::string> skipped_;
  std::vector<std::string> failed_;
};

// Creates `path` level by level. A path of two characters or fewer, or one
// that is not absolute, fails with its message; `ask` first asks whether a
// missing folder should be made. Messages go through the reporter.
bool makeDirectory(const std::string& path, bool ask, Reporter& reporter);

// Copies `from` to `to` by writing beside `to` and renaming over it (mode
// and modification time of the source). False with errno set.
bool replaceFile(const std::string& from, const std::string& to);
// Writes `text` as the file `path` (mode 0644) the same way: beside it, then
// renamed over it, so no reader ever sees half of it. False on failure,
// with nothing left beside the target.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace vellora::installer
