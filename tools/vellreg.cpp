// vellreg: inspect and change the registry store of the machine root
// ($VELLORA_ROOT), in the manner of reg.exe.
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
      "KEY is a path under HKEY_LOCAL_MACHINE, with \\ or / between keys (an HKLM\\ or\n"
      "HKCR\\ prefix is allowed). The store is the one of $VELLORA_ROOT (else /var/lib/vellora).\n"
      "A dword is given in decimal (negative numbers as their 32-bit pattern) or 0x hex;\n"
      "a binary value as hex digits. Dwords are shown in decimal, binary data in hex.\n",
      stderr);
}

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "vellreg: %s\n", message.c_str());
  return code;
}

int exitFor(RegStatus status) {
  if (status == kRegNotFound || status == kRegKeyDeleted) return kExitMissing;
  return kExitUsage;
}

struct KeyName {
  RegHive hive = RegHive::LocalMachine;
  std::string path;
};

bool startsWithFolded(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

KeyName parseKey(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  KeyName key;
  struct Prefix { const char* text; RegHive hive; };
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

const char* typeName(RegValueType type) {
  switch (type) {
    case kRegSz: return "REG_SZ";
    case kRegDword: return "REG_DWORD";
    case kRegBinary: return "REG_BINARY";
    default: return "REG_NONE";
  }
}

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
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) { std::snprintf(buf, sizeof buf, "\\x%02x", c); out += buf; }
    else out += static_cast<char>(c);
  }
  return out;
}

std::string dataText(const RegValue& value, bool forListing) {
  switch (value.type) {
    case kRegSz: return forListing ? printable(value.text()) : value.text();
    case kRegDword: return std::to_string(value.dword());
    default: return hex(value.data, "");
  }
}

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

std::string regQuoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    usage();
    return kExitUsage;
  }
  std::string command = argv[1];
  KeyName keyName = parseKey(argv[2]);
  std::string error;
  Registry* registry = Registry::machine(&error);
  if (!registry) return fail(kExitUsage, error);
  const std::string shown = keyName.path;

  if (command == "query" && argc <= 4) {
    RegKey key;
    RegStatus status = key.open(keyName.hive, keyName.path, kKeyRead, registry);
    if (status != kRegOk) return fail(exitFor(status), "key " + shown + ": " + regStatusText(status));
    RegValue value;
    if (argc == 4) {
      status = key.queryValue(argv[3], value);
      if (status != kRegOk) return fail(exitFor(status), std::string("value ") + argv[3] + ": " + regStatusText(status));
      std::printf("%s\n", dataText(value, false).c_str());
      return kExitOk;
    }
    std::string name;
    for (uint32_t i = 0; (status = key.enumValue(i, name, &value)) == kRegOk; ++i)
      std::printf("%s\t%s\t%s\n", printable(name).c_str(), typeName(value.type), dataText(value, true).c_str());
    return status == kRegNoMoreItems ? kExitOk : fail(exitFor(status), regStatusText(status));
  }

  if (command == "set" && argc >= 5) {
    std::string type = "sz";
    for (int i = 5; i < argc; ++i) {
      if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc) type = argv[++i];
      else if (std::strncmp(argv[i], "--type=", 7) == 0) type = argv[i] + 7;
      else return usage(), kExitUsage;
    }
    RegValue value;
    if (type == "sz") {
      value = RegValue::fromText(argv[4]);
    } else if (type == "dword") {
      uint32_t v = 0;
      if (!parseDword(argv[4], v)) return fail(kExitUsage, std::string("not a 32-bit number: ") + argv[4]);
      value = RegValue::fromDword(v);
    } else if (type == "binary") {
      value.type = kRegBinary;
      if (!parseHex(argv[4], value.data)) return fail(kExitUsage, std::string("not hex digits: ") + argv[4]);
    } else {
      return fail(kExitUsage, "unknown type " + type + " (sz, dword or binary)");
    }
    RegKey key;
    RegStatus status = key.create(keyName.hive, keyName.path, kKeySetValue, nullptr, registry);
    if (status == kRegOk) status = key.setValue(argv[3], value);
    if (status != kRegOk) return fail(kExitUsage, "cannot set " + shown + " " + argv[3] + ": " + regStatusText(status));
    return kExitOk;
  }

  if (command == "delete" && argc <= 4) {
    RegStatus status;
    if (argc == 4) {
      RegKey key;
      status = key.open(keyName.hive, keyName.path, kKeySetValue, registry);
      if (status == kRegOk) status = key.deleteValue(argv[3]);
    } else {
      status = deleteKeyTree(keyName.hive, keyName.path, registry);
    }
    if (status != kRegOk) return fail(exitFor(status), "cannot delete: " + std::string(regStatusText(status)));
    return kExitOk;
  }

  if ((command == "list" || command == "export") && argc == 3) {
    RegKey key;
    RegStatus status = key.open(keyName.hive, keyName.path, kKeyRead, registry);
    if (status != kRegOk) return fail(exitFor(status), "key " + shown + ": " + regStatusText(status));
    if (command == "export") {
      std::printf("Windows Registry Editor Version 5.00\n\n");
      const char* hive = keyName.hive == RegHive::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
      std::string top = std::string(hive) + (keyName.path.empty() || keyName.path[0] == '\\' ? "" : "\\") + keyName.path;
      status = exportTree(key, top);
      return status == kRegOk ? kExitOk : fail(exitFor(status), regStatusText(status));
    }
    std::string name;
    for (uint32_t i = 0; (status = key.enumSubKey(i, name)) == kRegOk; ++i) std::printf("%s\n", name.c_str());
    return status == kRegNoMoreItems ? kExitOk : fail(exitFor(status), regStatusText(status));
  }

  usage();
  return kExitUsage;
}
