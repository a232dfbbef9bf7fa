// Facts about the system and the user that the Windows calls GetUserName
// and GetVersionEx report.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vellora::platform {

// The name of the user running this process (effective user), at most 259
// characters. A user without an account entry is named by the number.
std::string currentUserName();

// The account of a user name: true with the uid when the name is known (a
// name made only of digits with no entry stands for that uid).
bool lookUpUser(const std::string& name, uid_t* uid);

// A user name that can stand as one path component: not empty, not "." or
// "..", no '/' and no control characters, at most 255 bytes.
bool isUsableUserName(const std::string& name);

// Windows platform ids.
enum WinPlatform : uint32_t { kWinPlatformWindows = 1 /* 95, 98, ME */, kWinPlatformNt = 2 };

struct WindowsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;
  bool isNtFamily() const { return platformId == kWinPlatformNt; }
};

// GetVersionEx with the extended structure (`extended`) or the basic one.
// This system reports the NT family, version 6.1, unless VELLORA_WINVER
// says otherwise:
//   "95", "98", "me", "nt4"      those systems
//   "MAJOR.MINOR[.BUILD]"        4.x with x > 0 is the 95/98 family, the
//                                rest the NT family ("4.0" is NT 4)
//   ... ",basic"                 the extended query is refused, the basic
//                                one answers (as on old systems)
//   "none"                       both queries fail
// False when the query fails.
bool queryWindowsVersion(WindowsVersion& version, bool extended);

// The usual sequence: the extended query, else the basic one. False when
// both fail.
bool windowsVersion(WindowsVersion& version);

}  // namespace vellora::platform
