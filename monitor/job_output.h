// The output file of one job. The job is written to a new file beside its
// final name, created exclusively, never through a link, as the job's owner;
// it takes the final name only once the job has printed (and, when the port
// asks for it, been protected). So a failed or cancelled job leaves whatever
// had that name untouched, and a file under the final name is always a
// complete one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "monitor/process.h"
#include "platform/file_descriptor.h"

namespace vellora::monitor {

class JobOutput {
 public:
  JobOutput() = default;
  ~JobOutput() { discard(); }
  JobOutput(const JobOutput&) = delete;
  JobOutput& operator=(const JobOutput&) = delete;

  // Creates the file the job is written to, in the folder of `finalPath`,
  // as `owner` (mode 0666 less the umask). False with an errno value in
  // `error` when it cannot be made (folder missing or not writable, no final
  // name).
  bool create(const std::string& finalPath, uint32_t jobId, const UserIdentity& owner, int& error);
  bool isOpen() const { return file_.valid(); }

  // Writes one block; returns how much was written (less on an error, with
  // errno telling which).
  size_t write(const uint8_t* data, size_t size);
  // Appends up to `count` bytes of `source` from `offset` on, copied inside
  // the kernel (the bytes never pass through this process). Returns how many
  // were copied: fewer when the source ended (errno 0) or on an error (errno
  // tells which); -1, with nothing copied, when the kernel cannot copy
  // between these two files (the caller writes the bytes itself).
  int64_t copyFrom(int source, uint64_t offset, uint64_t count);
  // The file being written is a regular file (what copyFrom needs).
  bool isRegularFile() const;
  // The last block is in: false (with `error`) when the written bytes may
  // not have reached the file.
  bool endWriting(int& error);

  // Is `finalPath` (in the same folder) taken by anything, a link included?
  bool nameTaken(const std::string& finalPath) const;

  // Replaces what was written by a copy that `transform` makes of it (the
  // encrypted copy). `transform` reads from and writes to the paths it is
  // given; both name files opened here, the copy created exclusively beside
  // the output and never through a link. False when the copy fails; what was
  // written stays as it was.
  bool replaceBy(const std::function<bool(const std::string& from, const std::string& to)>& transform);

  // Gives the file its final name (in the folder it was created in).
  // `replace` false never takes the name from an existing file (error
  // EEXIST then). An existing file of the owner that is replaced passes on
  // its permission bits.
  bool place(const std::string& finalPath, bool replace, int& error);

  // Removes what was written and not placed (failed or cancelled job).
  void discard();

 private:
  UserIdentity owner_;
  uint32_t jobId_ = 0;
  platform::UniqueFd folder_;  // the output folder, held from creation on
  platform::UniqueFd file_;    // the file being written, then placed
  std::string name_;           // its name in the folder until placed
};

}  // namespace vellora::monitor
