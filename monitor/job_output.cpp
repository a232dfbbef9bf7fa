#include "monitor/job_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace vellora::monitor {

namespace {

// "<folder>/<name>": the folder ("." without one) and the name.
void splitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// A name no other job and no planted file can have chosen beforehand.
std::string temporaryName(uint32_t jobId, const char* suffix) {
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy at hand: the clock and the process still separate jobs.
    uint64_t mix = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(clock());
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
  }
  char text[64];
  std::snprintf(text, sizeof text, ".vellora-%u-%02x%02x%02x%02x%02x%02x%s", jobId, bytes[0], bytes[1],
                bytes[2], bytes[3], bytes[4], bytes[5], suffix);
  return text;
}

// A file name this folder can hold (not empty, not "." or "..").
bool usableName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool JobOutput::create(const std::string& finalPath, uint32_t jobId, const UserIdentity& owner, int& error) {
  discard();
  owner_ = owner;
  jobId_ = jobId;
  std::string folder, name;
  splitPath(finalPath, folder, name);
  if (!usableName(name)) {
    error = finalPath.empty() ? ENOENT : EISDIR;
    return false;
  }
  ActAsUser as(owner_);
  folder_.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) {
    error = errno;
    return false;
  }
  for (int tries = 0; tries < 16; ++tries) {
    std::string partial = temporaryName(jobId, ".part");
    file_.reset(
        ::openat(folder_.get(), partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file_) {
      name_ = partial;
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  folder_.reset();
  return false;
}

size_t JobOutput::write(const uint8_t* data, size_t size) {
  if (!file_) {
    errno = EBADF;
    return 0;
  }
  return platform::writeSome(file_.get(), data, size);
}

bool JobOutput::isRegularFile() const {
  struct stat st {};
  return file_ && fstat(file_.get(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t JobOutput::copyFrom(int source, uint64_t offset, uint64_t count) {
  if (!file_) {
    errno = EBADF;
    return 0;
  }
  // copy_file_range shares or clones extents where the file system can;
  // sendfile still copies in the kernel between file systems it refuses.
  bool copyRange = true;
  uint64_t done = 0;
  while (done < count) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
    errno = 0;
    ssize_t n;
    if (copyRange) {
      loff_t from = static_cast<loff_t>(offset + done);
      n = ::copy_file_range(source, &from, file_.get(), nullptr, step, 0);
    } else {
      off_t from = static_cast<off_t>(offset + done);
      n = ::sendfile(file_.get(), source, &from, step);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      if (copyRange) {
        copyRange = false;
        continue;
      }
      return -1;
    }
    if (n < 0) return static_cast<int64_t>(done);
    if (n == 0) {
      errno = 0;  // the source ended
      return static_cast<int64_t>(done);
    }
    done += static_cast<uint64_t>(n);
  }
  errno = 0;
  return static_cast<int64_t>(done);
}

bool JobOutput::endWriting(int& error) {
  if (!file_) {
    error = EBADF;
    return false;
  }
  // A close reports what a file system could not store after all (NFS,
  // quotas); a second descriptor keeps the file for what follows.
  int kept = fcntl(file_.get(), F_DUPFD_CLOEXEC, 0);
  if (kept < 0) {
    error = errno;
    return false;
  }
  bool closed = file_.close();
  if (!closed) error = errno;
  file_.reset(kept);
  return closed;
}

bool JobOutput::nameTaken(const std::string& finalPath) const {
  if (!folder_) return false;
  std::string folder, name;
  splitPath(finalPath, folder, name);
  ActAsUser as(owner_);
  struct stat st {};
  return fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool JobOutput::replaceBy(
    const std::function<bool(const std::string& from, const std::string& to)>& transform) {
  if (!file_ || name_.empty()) return false;
  ActAsUser as(owner_);
  platform::UniqueFd copy;
  std::string copyName;
  for (int tries = 0; tries < 16 && !copy; ++tries) {
    copyName = temporaryName(jobId_, ".TMP");
    copy.reset(
        ::openat(folder_.get(), copyName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!copy && errno != EEXIST) return false;
  }
  if (!copy) return false;
  // Both sides named through this process's descriptors: whatever happens to
  // the names in the folder meanwhile, the copy reads this job's file and
  // writes the file just created.
  bool ok = transform(descriptorPath(file_.get()), descriptorPath(copy.get()));
  if (ok) ok = renameat(folder_.get(), copyName.c_str(), folder_.get(), name_.c_str()) == 0;
  if (!ok) {
    unlinkat(folder_.get(), copyName.c_str(), 0);
    return false;
  }
  file_ = std::move(copy);
  return true;
}

bool JobOutput::place(const std::string& finalPath, bool replace, int& error) {
  if (!file_ || name_.empty()) {
    error = EBADF;
    return false;
  }
  std::string folder, name;
  splitPath(finalPath, folder, name);
  if (!usableName(name)) {
    error = EISDIR;
    return false;
  }
  ActAsUser as(owner_);
  struct stat ours {};
  struct stat named {};
  // The name it was written under must still be this job's file.
  if (fstat(file_.get(), &ours) != 0 ||
      fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(ours, named)) {
    error = ESTALE;
    return false;
  }
  int result;
  if (replace) {
    struct stat old {};
    if (fstatat(folder_.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        old.st_uid == ours.st_uid)
      fchmod(file_.get(), old.st_mode & 0777);
    result = renameat(folder_.get(), name_.c_str(), folder_.get(), name.c_str());
  } else {
    result = renameat2(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: a new link fails just as surely
      // when the name exists.
      result = linkat(folder_.get(), name_.c_str(), folder_.get(), name.c_str(), 0);
      if (result == 0) unlinkat(folder_.get(), name_.c_str(), 0);
    }
  }
  if (result != 0) {
    error = errno;
    return false;
  }
  name_.clear();
  file_.reset();
  folder_.reset();
  return true;
}

void JobOutput::discard() {
  if (folder_ && !name_.empty()) {
    ActAsUser as(owner_);
    struct stat ours {};
    struct stat named {};
    // Only this job's own file goes, never something put under its name.
    if (file_ && fstat(file_.get(), &ours) == 0 &&
        fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(ours, named))
      unlinkat(folder_.get(), name_.c_str(), 0);
  }
  name_.clear();
  file_.reset();
  folder_.reset();
  owner_ = {};
}

}  // namespace vellora::monitor
