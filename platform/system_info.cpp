/*
 * Reports the effective user's name, capped in length, and maps a name back to a uid by account
 * lookup or by a plain decimal number. It also answers Windows version queries from
 * VELLORA_WINVER, which defaults to 6.1 build 7601 NT, "none" makes every query fail, and a
 * ",basic" suffix fails only the extended query.
 */
#include "platform/system_info.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/user_account.h"

namespace vellora::platform {

namespace {

constexpr std::size_t kMaxUserName = 259;

// At most nine digits are allowed, so the value stays below 10^9 and fits uint32_t without an
// overflow check. Signs, spaces and empty text are refused.
bool parseNumber(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

// Parses VELLORA_WINVER; false when the text names no version.
bool parseVersion(std::string text, WindowsVersion& v, bool* basicOnly, bool* none) {
  *basicOnly = false;
  *none = false;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The suffix must be exactly "basic" after lowercasing; "98,Basic" gives basicOnly with text
  // "98".
  std::size_t comma = text.find(',');
  if (comma != std::string::npos) {
    if (text.substr(comma + 1) != "basic") return false;
    *basicOnly = true;
    text.resize(comma);
  }
  if (text == "none") {
    *none = true;
    return true;
  }
  if (text == "95")
    v = {4, 0, 950, kWinPlatformWindows};
  else if (text == "98")
    v = {4, 10, 1998, kWinPlatformWindows};
  else if (text == "me")
    v = {4, 90, 3000, kWinPlatformWindows};
  else if (text == "nt4")
    v = {4, 0, 1381, kWinPlatformNt};
  else {
    // Dotted form: "5.1.2600" gives {5,1,2600} and "6.1" gives build 0. "5.1." has an empty third
    // part and is refused.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = text.find('.', start);
      parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    uint32_t numbers[3] = {0, 0, 0};
    for (std::size_t k = 0; k < parts.size(); ++k)
      if (!parseNumber(parts[k], &numbers[k])) return false;
    v.major = numbers[0];
    v.minor = numbers[1];
    v.build = numbers[2];
    // Only major 4 with a non-zero minor counts as the 95 family: "4.10" is Windows, while "4.0"
    // is NT.
    v.platformId = (v.major == 4 && v.minor > 0) ? kWinPlatformWindows : kWinPlatformNt;
  }
  return true;
}

}  // namespace

std::string currentUserName() {
  // Names longer than kMaxUserName bytes are cut to that length.
  std::string name = userNameOf(geteuid());
  if (name.size() > kMaxUserName) name.resize(kMaxUserName);
  return name;
}

bool lookUpUser(const std::string& name, uid_t* uid) {
  if (!isUsableUserName(name)) return false;
  UserAccount account;
  // An account name is tried before the numeric reading, so an account named "1000" wins over uid
  // 1000. A digits-only name with no account still resolves as a uid.
  if (findUserByName(name, account)) {
    *uid = account.uid;
    return true;
  }
  uint32_t number = 0;
  if (parseNumber(name, &number)) {
    *uid = static_cast<uid_t>(number);
    return true;
  }
  return false;
}

bool isUsableUserName(const std::string& name) {
  // Rejects empty names, names over 255 bytes, "." and "..", '/' and control characters.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7f) return false;
  return true;
}

bool queryWindowsVersion(WindowsVersion& version, bool extended) {
  WindowsVersion v{6, 1, 7601, kWinPlatformNt};
  bool basicOnly = false, none = false;
  const char* env = std::getenv("VELLORA_WINVER");
  // A value that does not parse is ignored and the default stays in force.
  if (env && *env) {
    WindowsVersion parsed;
    if (parseVersion(env, parsed, &basicOnly, &none)) {
      if (none) return false;
      v = parsed;
    }
  }
  if (extended && basicOnly) return false;
  version = v;
  return true;
}

bool windowsVersion(WindowsVersion& version) {
  // The extended query runs first and the basic one follows. With ",basic" only the second
  // succeeds, and with "none" both fail.
  return queryWindowsVersion(version, true) || queryWindowsVersion(version, false);
}

}  // namespace vellora::platform
