// SettingsKey: the one way the viewer, the options pages and the installer
// read and write a registry key. It holds only the key's path and opens the
// key anew for every read or write, so a value written by another process
// is seen at once. Failures are not reported: a failed read yields the
// caller's default, a failed write returns false.
//
// The port, printer and archive client keys have layers (platform/registry.h):
// reads see the settings user's own values over the machine's, writes by
// the administrator (root, or the owner of a private root) change the
// machine's values and writes by anyone else change only their own layer.
// A host acting for a job's owner wraps its reads in a
// platform::ScopedSettingsUser for the owner.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace vellora::settings {

class SettingsKey {
 public:
  // `everyUserWrites`: the key is one that programs running as an ordinary
  // user write (port, printer, archive client key); opening it gives it the
  // access list that lets every user keep values of their own in it.
  explicit SettingsKey(std::string path = {}, bool everyUserWrites = false,
                       platform::Registry* registry = nullptr);

  static SettingsKey forPort(const std::string& portName, platform::Registry* registry = nullptr);
  static SettingsKey forPrinter(const std::string& printerName, platform::Registry* registry = nullptr);
  static SettingsKey forArchiveClient(platform::Registry* registry = nullptr);

  void setPath(const std::string& path) { path_ = path; }
  const std::string& path() const { return path_; }

  // Creates the key when missing, or opens it, with full access; failing
  // that, opens it with the right to change its access list. A key that
  // every user writes then gets that access list (and is reopened with full
  // access). A caller that may do neither (an ordinary user) still gets the
  // key with the rights its access list grants, so users can read settings
  // and write their own values of every-user keys. False when the key cannot
  // be opened.
  bool open(platform::RegKey& key) const;

  // The value (at most kMaxTextLength characters), or `fallback` when the
  // key cannot be opened, the value is absent, not text, or too long.
  std::string readText(const std::string& name, const std::string& fallback = {}) const;
  uint32_t readNumber(const std::string& name, uint32_t fallback) const;
  bool hasValue(const std::string& name) const;

  bool writeNumber(const std::string& name, uint32_t value) const;
  // Does nothing (and returns false) for a missing text.
  bool writeText(const std::string& name, const char* text) const;
  bool writeText(const std::string& name, const std::string& text) const {
    return writeText(name, text.c_str());
  }
  // A user deletes their own value only; the machine's shows again (false
  // when only the machine has the value).
  bool deleteValue(const std::string& name) const;

 private:
  std::string path_;
  bool everyUserWrites_ = false;
  platform::Registry* registry_ = nullptr;
};

// The password scrambling key as every deliverable reads it: the system
// setting when present and not empty, else its built-in default.
std::string passwordScramblingKey(platform::Registry* registry = nullptr);

}  // namespace vellora::settings
