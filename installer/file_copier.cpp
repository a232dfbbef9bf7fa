/*
 * Copies the installer's files into the install folder and records them so they can be deleted
 * later. FileCopier joins its source and destination folders with each name and checks whether the
 * two paths are the same file. It asks before putting an older file over a newer one, then hands
 * the write to replaceFile, which writes a temporary file beside the target and renames it over
 * it. A name lands in the copied, skipped or failed list, or in none when the two paths are one
 * file. The copied list can be saved, read back and passed to deleteAll.
 */
#include "installer/file_copier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "installer/install_config.h"
#include "installer/strings.h"
#include "platform/file_descriptor.h"
#include "platform/message_box.h"

namespace vellora::installer {

namespace {

// Adds a slash only when the folder lacks one, so "/opt" and "/opt/" both give "/opt/x"; an empty
// folder leaves the name as it is.
std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Seconds decide first and nanoseconds only on a tie, so equal times never count as later.
bool laterThan(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

bool replaceFile(const std::string& from, const std::string& to) {
  platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  struct stat source{};
  if (fstat(in.get(), &source) != 0) return false;
  if (!S_ISREG(source.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // mkostemp fills the six X's in place with a unique suffix, so the temporary file sits in the
  // target's folder and the rename stays on one file system.
  std::string temporary = to + ".setup-XXXXXX";
  platform::UniqueFd out(mkostemp(temporary.data(), O_CLOEXEC));
  if (!out) return false;
  bool ok = true;
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    // A read cut short by a signal is retried; zero bytes ends the loop as end of file, a negative
    // count ends it as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = platform::writeAll(out.get(), buffer, static_cast<std::size_t>(n));
  }
  // The copy gets the source's times, so a later install compares the source against the source's
  // own time, not the moment of this copy.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  ok = ok && fchmod(out.get(), source.st_mode & 0777) == 0 && futimens(out.get(), times) == 0;
  // The errno of a failed chmod or futimens is kept in case close and rename leave errno zero; a
  // non-zero errno from them is reported instead.
  int saved = errno;
  if (!out.close()) ok = false;
  if (ok && rename(temporary.c_str(), to.c_str()) == 0) return true;
  saved = errno ? errno : saved;
  // On any failure only the temporary file is removed; the target stays as it was.
  unlink(temporary.c_str());
  errno = saved;
  return false;
}

// The window is ended only when begin showed it; with no progress (quiet mode) nothing happens.
FileCopier::~FileCopier() {
  if (progress_ && progressShown_) progress_->end();
}

void FileCopier::begin(const std::string& caption, int steps) {
  if (!progress_) return;
  progress_->begin(caption, steps);
  progressShown_ = true;
}

bool FileCopier::sourceExists(const std::string& name) const {
  struct stat info{};
  return stat(joined(source_, name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileCopier::copy(const std::string& name, std::string* error) {
  // The step comes before any check, so a failed, skipped or same-file copy still advances the bar
  // once.
  if (progress_) progress_->step();
  const std::string from = joined(source_, name);
  const std::string to = joined(destination_, name);
  reporter_.log(kLevelProgress, "Copying [" + from + "] to [" + to + "]");
  auto fail = [&](const std::string& text) {
    failed_.push_back(name);
    if (error) *error = text;
    return false;
  };
  struct stat source{};
  if (stat(from.c_str(), &source) != 0)
    return fail("File copy error. Source file [" + from + "] does not exist.");
  struct stat target{};
  if (stat(to.c_str(), &target) == 0) {
    // The very same file (an install from the install folder itself).
    if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) return true;
    // Only a strictly later destination leads to the question; on equal times the copy goes ahead,
    // and a No records the name as skipped and still succeeds.
    if (laterThan(target, source)) {
      std::string question = "The destination file [" + to + "] is newer than the source file [" + from +
                             "]. Overwrite newer file with older one?";
      if (reporter_.ask(question, platform::kMbYesNo | platform::kMbIconWarning, platform::kIdYes) ==
          platform::kIdNo) {
        skipped_.push_back(name);
        return true;
      }
    }
  }
  if (!replaceFile(from, to))
    return fail("Error copying file [" + from + "] to [" + to + "]. \r\nReason: " + std::strerror(errno));
  // The full destination path is recorded, since the saved list is later used to delete by path.
  copied_.push_back(to);
  return true;
}

bool writeTextFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".setup-XXXXXX";
  platform::UniqueFd out(mkostemp(temporary.data(), O_CLOEXEC));
  if (!out) return false;
  // mkostemp creates the file 0600, so the mode is set to 0644 before the rename.
  bool ok = platform::writeAll(out.get(), text) && fchmod(out.get(), 0644) == 0;
  if (!out.close()) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

bool FileCopier::writeCopiedList(const std::string& folder) const {
  std::string text;
  for (const std::string& path : copied_) text += path + "\n";
  return writeTextFile(joined(folder, kCopiedFilesList), text);
}

bool FileCopier::readCopiedList(const std::string& folder) {
  std::ifstream in(joined(folder, kCopiedFilesList), std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Each line is cut to 259 characters and added to whatever the list already holds.
    if (line.size() > 259) line.resize(259);
    if (!line.empty()) copied_.push_back(line);
  }
  return true;
}

void FileCopier::deleteAll() {
  for (const std::string& path : copied_) {
    if (progress_) progress_->step();
    // unlink never removes a folder, and removes a link, not what it names.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      reporter_.log(kLevelNote, "Cannot delete [" + path + "]: " + std::strerror(errno));
  }
  // The list is emptied even when some deletions failed; a missing file is ignored and other
  // failures are only logged.
  copied_.clear();
}

bool makeDirectory(const std::string& rawPath, bool ask, Reporter& reporter) {
  if (rawPath.size() <= 2) {
    reporter.showMessage("Not enuf chars in dir");
    return false;
  }
  if (rawPath[0] != '/') {
    reporter.showMessage(loadString(kStrNotAbsolute, rawPath));
    return false;
  }
  // The trailing slash lets the loop reach the last level too: "/a/b" becomes "/a/b/", so "/a" and
  // then "/a/b" are checked.
  std::string path = rawPath.back() == '/' ? rawPath : rawPath + "/";
  struct stat info{};
  // The question is asked only when the whole path is not already a folder; a No returns false
  // with no message.
  if (ask && !(stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    if (reporter.ask(loadString(kStrCreateDirectory, rawPath), platform::kMbYesNo | platform::kMbIconQuestion,
                     platform::kIdYes) == platform::kIdNo)
      return false;
  }
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string level = path.substr(0, slash);
    if (stat(level.c_str(), &info) != 0) {
      // EEXIST is accepted, covering a level made by someone else between stat and mkdir.
      if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
        reporter.showMessage("Failed to create directory [" + level + "]");
        return false;
      }
    } else if (!S_ISDIR(info.st_mode)) {
      reporter.showMessage("Error.  The data directory [" + level + "] is not a directory");
      return false;
    }
  }
  return true;
}

}  // namespace vellora::installer
