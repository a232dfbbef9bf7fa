// Opening a file that a setting names ("@path": the content of that file)
// for reading, the one way every reader of such values does it.
//
// The open never waits: O_NONBLOCK, and anything but a regular file (a FIFO,
// a device, a folder) is refused, so a value naming a FIFO cannot hang the
// host. A host running as root on behalf of another user opens the file in
// a short-lived child process that has taken that user's whole identity
// (uid, gid and supplementary groups), so it reads nothing the user could
// not read: root's own rights, and root's groups, never apply to a path a
// user chose. The descriptor comes back over a socket pair.
#pragma once

#include <string>

#include "platform/file_descriptor.h"
#include "platform/process.h"

namespace vellora::platform {

// Opens `path` for reading as `user` could (`user` not valid, or this
// process not root, or `user` root: as this process), with `extraFlags`
// (e.g. O_NOFOLLOW) added. An invalid descriptor on failure, with `error`
// set to an errno value: EINVAL for anything but a regular file.
UniqueFd openRegularFileAs(const std::string& path, const RunAsUser& user, int extraFlags = 0,
                           int* error = nullptr);

}  // namespace vellora::platform
