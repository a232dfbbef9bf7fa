// vellreg: inspect and change the registry store of the machine root
// ($VELLORA_ROOT), in the manner of reg.exe. Keys that every user writes
// have layers (platform/registry.h): by default a command sees and changes
// the caller's values; --machine addresses the machine's values, --layers
// shows where each value comes from.
//
// Exit status: 0 success, 1 key or value does not exist, 2 bad usage,
// refused access or an unusable store.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "platform/user_account.h"

using namespace vellora::platform;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitMissing = 1;
constexpr int kExitUsage = 2;

void usage() {
  std::fputs(
      "usage: vellreg query KEY [NAME]     values as NAME<TAB>TYPE<TAB>DATA, or one value's data\n"
      "       vellreg set KEY NAME VALUE [--type sz|dword|binary]\n"
      "       vellreg delete KEY [NAME]     a value, or the key with its subkeys\n"
      "       vellreg list KEY             subkey names, one a line\n"
      "       vellreg export KEY           the subtree as .reg text\n"
      "options: --layers   query: each value with where it comes from (machine, or user NAME),\n"
      "                    and the machine's values that the user's own hide\n"
      "         --machine  the machine's values only (set and delete: administrator only)\n"
      "         --user NAME  the values as user NAME sees them (root: that user's layer)\n"
      "KEY is a path under HKEY_LOCAL_MACHINE, with \\ or / between keys (an HKLM\\ or\n"
      "HKCR\\ prefix is allowed). The store is the one of $VELLORA_ROOT (else /var/lib/vellora).\n"
      "Keys every user writes (port, printer, archive client) show the caller's values over\n"
      "the machine's; a value set by a user who is not the administrator is that user's own.\n"
      "A dword is given in decimal (negative numbers as their 32-bit pattern) or 0x hex;\n"
      "a binary value as hex digits. Dwords are shown in decimal, binary data in hex.\n",
      stderr);
}

// Prints the prefixed message and returns code, so callers can write return fail(...) in one step.
int fail(int code, const std::string& message) {
  std::fprintf(stderr, "vellreg: %s\n", message.c_str());
  return code;
}

// Only not-found and deleted-key statuses give 1; every other store status, including refused
// access, gives 2.
int exitFor(RegStatus status) {
  if (status == kRegNotFound || status == kRegKeyDeleted) return kExitMissing;
  return kExitUsage;
}

// The hive defaults to LocalMachine, so a key typed without a prefix is taken from there.
struct KeyName {
  RegHive hive = RegHive::LocalMachine;
  std::string path;
};

// ASCII case-insensitive prefix test; the casts to unsigned char keep bytes above 0x7f from
// reaching tolower as negative values. For example, "hklm\Software" matches "HKLM".
bool startsWithFolded(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Slashes become backslashes first, so the prefix check sees a single separator. A prefix is taken
// only when the text ends there or a backslash follows, so "HKLMX\a" stays whole under
// LocalMachine. The separator after the prefix is kept: "HKLM/Software" gives path "\Software",
// and "HKLM" alone gives an empty path.
KeyName parseKey(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  KeyName key;
  struct Prefix {
    const char* text;
    RegHive hive;
  };
  for (Prefix p : {Prefix{"HKEY_LOCAL_MACHINE", RegHive::LocalMachine}, Prefix{"HKLM", RegHive::LocalMachine},
                   Prefix{"HKEY_CLASSES_ROOT", RegHive::ClassesRoot}, Prefix{"HKCR", RegHive::ClassesRoot}}) {
    size_t n = std::strlen(p.text);
    if (startsWithFolded(text, p.text) && (text.size() == n || text[n] == '\\')) {
      key.hive = p.hive;
      text = text.substr(n);
      break;
    }
  }
  key.path = text;
  return key;
}

// Any type other than the three known ones is shown as REG_NONE.
const char* typeName(RegValueType type) {
  switch (type) {
    case kRegSz: return "REG_SZ";
    case kRegDword: return "REG_DWORD";
    case kRegBinary: return "REG_BINARY";
    default: return "REG_NONE";
  }
}

// Writes two lowercase hex digits per byte, with separator only between bytes; {0x0a, 0xff} with
// "," gives "0a,ff". byte holds the two digits and the terminator.
std::string hex(const std::vector<uint8_t>& data, const char* separator) {
  std::string out;
  char byte[3];
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out += separator;
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
  }
  return out;
}

// Control characters shown as C escapes, so one value stays on one line.
std::string printable(const std::string& text) {
  std::string out;
  char buf[5];
  // Bytes are read as unsigned char, so bytes of 0x80 and above (UTF-8 text) pass through
  // unchanged and only control bytes and DEL are escaped.
  for (unsigned char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      // An escape is four characters plus the terminator; byte 0x1b becomes "\x1b".
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

// Listings escape control characters in strings so each value stays on one line, while a
// single-value query gets the raw text; dwords are printed in decimal, and every other type as
// unseparated hex.
std::string dataText(const RegValue& value, bool forListing) {
  switch (value.type) {
    case kRegSz: return forListing ? printable(value.text()) : value.text();
    case kRegDword: return std::to_string(value.dword());
    default: return hex(value.data, "");
  }
}

// A "0x" prefix in either case selects hex. The size check rejects a bare "0x", which strtoull
// would otherwise read as 0 with nothing left over. Decimal input accepts INT32_MIN through
// UINT32_MAX, and negatives keep their 32-bit pattern, so "-1" stores 4294967295. errno is cleared
// so that only a range error from this parse fails it.
bool parseDword(const std::string& text, uint32_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  if (startsWithFolded(text, "0x")) {
    unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
    if (errno || *end || text.size() == 2 || v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
  }
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || *end || v < INT32_MIN || v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Spaces, commas and colons are dropped, so "0a ff", "0a,ff" and "0a:ff" all give {0x0a, 0xff}. An
// odd digit count fails, and a pair with a non-hex character leaves end short of the terminator
// and fails.
bool parseHex(const std::string& text, std::vector<uint8_t>& out) {
  std::string digits;
  for (char c : text)
    if (!std::strchr(" ,:", c)) digits += c;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string pair = digits.substr(i, 2);
    unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Backslash and double quote get a backslash in front, so a"b becomes "a\"b" with its surrounding
// quotes.
std::string regQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Prints the section header, then each value, then a blank line, then recurses into each subkey
// depth first, joining paths with a backslash. The default value (empty name) is written as @, and
// a dword as eight hex digits, for example 255 as dword:000000ff. The first subkey that fails to
// open or export ends the whole export with its status.
RegStatus exportTree(const RegKey& key, const std::string& shownPath) {
  std::printf("[%s]\n", shownPath.c_str());
  RegValue value;
  std::string name;
  for (uint32_t i = 0; key.enumValue(i, name, &value) == kRegOk; ++i) {
    std::string line = name.empty() ? "@" : regQuoted(name);
    if (value.type == kRegSz) {
      line += "=" + regQuoted(value.text());
    } else if (value.type == kRegDword) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", value.dword());
      line += "=" + std::string(buf);
    } else {
      line += "=hex:" + hex(value.data, ",");
    }
    std::printf("%s\n", printable(line).c_str());
  }
  std::printf("\n");
  for (uint32_t i = 0; key.enumSubKey(i, name) == kRegOk; ++i) {
    RegKey sub;
    RegStatus status = key.openSubKey(name, kKeyRead, sub);
    if (status != kRegOk) return status;
    status = exportTree(sub, shownPath + "\\" + name);
    if (status != kRegOk) return status;
  }
  return kRegOk;
}

std::string sourceText(RegSource source, uid_t user) {
  return source == RegSource::User ? "user " + userNameOf(user) : "machine";
}

// The machine's value of `name` when the caller's own value hides it.
bool hiddenMachineValue(const KeyName& keyName, Registry* registry, const std::string& name,
                        RegValue& value) {
  // Opens the key as user 0, the same user main selects for --machine, so the lookup sees the
  // machine's value beneath the caller's own.
  ScopedSettingsUser machine(0);
  RegKey key;
  return key.open(keyName.hive, keyName.path, kKeyQueryValue, registry) == kRegOk &&
         key.queryValue(name, value) == kRegOk;
}

// A failure with the store's own explanation when it has one.
int failWith(int code, const std::string& message, Registry* registry) {
  // The store's lastError is appended in parentheses only when it is not empty.
  std::string detail = registry->lastError();
  return fail(code, detail.empty() ? message : message + " (" + detail + ")");
}

}  // namespace

int main(int argc, char** argv) {
  // Options may stand anywhere after the command; what is left is positional.
  bool layers = false, machine = false;
  std::string userName;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--layers") == 0) {
      layers = true;
    } else if (std::strcmp(argv[i], "--machine") == 0) {
      machine = true;
    } else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
      userName = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  // At least a command and a key are needed, and --machine cannot be combined with --user.
  if (args.size() < 2 || (machine && !userName.empty())) {
    usage();
    return kExitUsage;
  }
  const std::string command = args[0];
  if (layers && command != "query") return fail(kExitUsage, "--layers goes with query");
  KeyName keyName = parseKey(args[1]);
  std::string error;
  Registry* registry = Registry::machine(&error);
  if (!registry) return fail(kExitUsage, error);
  // shown is the key path as typed after any prefix is removed, so it may begin with a backslash.
  const std::string shown = keyName.path;

  // Whose values: the caller's, the machine's, or a named user's.
  uid_t user = settingsUser();
  if (machine) {
    user = 0;
    if ((command == "set" || command == "delete") && !registry->callerIsAdministrator())
      return fail(kExitUsage, "--machine: only the administrator (root or the owner of " + registry->root() +
                                  "/registry.db) may change the machine's values");
  } else if (!userName.empty()) {
    UserAccount account;
    if (!findUserByName(userName, account)) return fail(kExitUsage, "no user " + userName);
    user = account.uid;
  }
  // Kept until main returns, so every key opened below works as the chosen user.
  ScopedSettingsUser scope(user);

  // With only a key, every value is listed; with a value name, only that value is printed.
  if (command == "query" && args.size() <= 3) {
    RegKey key;
    RegStatus status = key.open(keyName.hive, keyName.path, kKeyRead, registry);
    if (status != kRegOk) return fail(exitFor(status), "key " + shown + ": " + regStatusText(status));
    RegValue value;
    RegSource source = RegSource::Machine;
    if (args.size() == 3) {
      status = key.queryValue(args[2], value, &source);
      if (status != kRegOk) return fail(exitFor(status), "value " + args[2] + ": " + regStatusText(status));
      if (!layers) {
        // Without --layers the data is printed unescaped, exactly as stored.
        std::printf("%s\n", dataText(value, false).c_str());
        return kExitOk;
      }
      std::printf("%s\t%s\n", dataText(value, true).c_str(), sourceText(source, key.user()).c_str());
      RegValue hidden;
      // A value from the user's layer may cover a machine value of the same name; that machine
      // value is printed on a second line.
      if (source == RegSource::User && hiddenMachineValue(keyName, registry, args[2], hidden))
        std::printf("%s\tmachine, hidden by %s\n", dataText(hidden, true).c_str(),
                    sourceText(RegSource::User, key.user()).c_str());
      return kExitOk;
    }
    std::string name;
    // Enumeration ends at the first status that is not ok. kRegNoMoreItems is the normal end, and
    // any other status fails after the earlier lines have already been printed.
    for (uint32_t i = 0; (status = key.enumValue(i, name, &value, &source)) == kRegOk; ++i) {
      std::string line = printable(name) + "\t" + typeName(value.type) + "\t" + dataText(value, true);
      if (!layers) {
        std::printf("%s\n", line.c_str());
        continue;
      }
      std::printf("%s\t%s\n", line.c_str(), sourceText(source, key.user()).c_str());
      RegValue hidden;
      if (source == RegSource::User && hiddenMachineValue(keyName, registry, name, hidden))
        std::printf("%s\t%s\t%s\tmachine, hidden by %s\n", printable(name).c_str(), typeName(hidden.type),
                    dataText(hidden, true).c_str(), sourceText(RegSource::User, key.user()).c_str());
    }
    return status == kRegNoMoreItems ? kExitOk : fail(exitFor(status), regStatusText(status));
  }

  // Arguments after the value may only be --type TYPE or --type=TYPE; anything else prints the
  // usage. Without them the type is sz.
  if (command == "set" && args.size() >= 4) {
    std::string type = "sz";
    for (size_t i = 4; i < args.size(); ++i) {
      if (args[i] == "--type" && i + 1 < args.size())
        type = args[++i];
      else if (args[i].rfind("--type=", 0) == 0)
        type = args[i].substr(7);
      else
        return usage(), kExitUsage;
    }
    RegValue value;
    if (type == "sz") {
      value = RegValue::fromText(args[3]);
    } else if (type == "dword") {
      uint32_t v = 0;
      if (!parseDword(args[3], v)) return fail(kExitUsage, "not a 32-bit number: " + args[3]);
      value = RegValue::fromDword(v);
    } else if (type == "binary") {
      value.type = kRegBinary;
      if (!parseHex(args[3], value.data)) return fail(kExitUsage, "not hex digits: " + args[3]);
    } else {
      return fail(kExitUsage, "unknown type " + type + " (sz, dword or binary)");
    }
    RegKey key;
    // The key is created if it is missing; any failure, whether creating or setting, exits with 2.
    RegStatus status = key.create(keyName.hive, keyName.path, kKeySetValue, nullptr, registry);
    if (status == kRegOk) status = key.setValue(args[2], value);
    if (status != kRegOk)
      return failWith(kExitUsage, "cannot set " + shown + " " + args[2] + ": " + regStatusText(status),
                      registry);
    return kExitOk;
  }

  if (command == "delete" && args.size() <= 3) {
    RegStatus status;
    if (args.size() == 3) {
      RegKey key;
      status = key.open(keyName.hive, keyName.path, kKeySetValue, registry);
      if (status == kRegOk) status = key.deleteValue(args[2]);
      // Access is refused on a key that did open, without --machine, when the value belongs to the
      // machine's layer, which the caller may not delete.
      if (status == kRegAccessDenied && key.isOpen() && !machine)
        return failWith(exitFor(status),
                        "cannot delete: the value is the machine's; only your own values can be deleted",
                        registry);
    } else {
      // Without a value name, the key and all its subkeys are deleted.
      status = deleteKeyTree(keyName.hive, keyName.path, registry);
    }
    if (status != kRegOk)
      return failWith(exitFor(status), "cannot delete: " + std::string(regStatusText(status)), registry);
    return kExitOk;
  }

  if ((command == "list" || command == "export") && args.size() == 2) {
    RegKey key;
    RegStatus status = key.open(keyName.hive, keyName.path, kKeyRead, registry);
    if (status != kRegOk) return fail(exitFor(status), "key " + shown + ": " + regStatusText(status));
    if (command == "export") {
      std::printf("Windows Registry Editor Version 5.00\n\n");
      const char* hive = keyName.hive == RegHive::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
      // A backslash is inserted only when the path does not already begin with one:
      // "HKLM\Software" keeps "\Software", and "Software" alone gets one, so both give
      // "HKEY_LOCAL_MACHINE\Software".
      std::string top =
          std::string(hive) + (keyName.path.empty() || keyName.path[0] == '\\' ? "" : "\\") + keyName.path;
      status = exportTree(key, top);
      return status == kRegOk ? kExitOk : fail(exitFor(status), regStatusText(status));
    }
    std::string name;
    for (uint32_t i = 0; (status = key.enumSubKey(i, name)) == kRegOk; ++i) std::printf("%s\n", name.c_str());
    return status == kRegNoMoreItems ? kExitOk : fail(exitFor(status), regStatusText(status));
  }

  // Any other command, or a known command with the wrong number of arguments, ends here.
  usage();
  return kExitUsage;
}
