/*
 * Builds the layout's key paths and implements SettingsKey. Each of its methods opens the key by
 * path through platform::openSettingsKey and makes a single query, set or delete. Reads turn any
 * failure into the caller's fallback; writes and deletes turn it into false. passwordScramblingKey
 * reads the system configuration key directly instead.
 */
#include "settings/settings_key.h"

#include "settings/registry_layout.h"

namespace vellora::settings {

using platform::kRegOk;
using platform::RegHive;
using platform::RegKey;
using platform::RegValue;

// For "PDFPORT1:" this gives kMonitorKeyPath followed by "\Ports\PDFPORT1:"; the port name is
// added exactly as given.
std::string portKeyPath(const std::string& portName) {
  return std::string(kMonitorKeyPath) + "\\" + kPortsSubKey + "\\" + portName;
}

std::string printerKeyPath(const std::string& printerName) {
  return platform::printerDataKeyPath(printerName);
}

std::string uninstallKeyPath(const std::string& printerName) {
  return std::string(kUninstallKeyPath) + "\\" + printerName;
}

SettingsKey::SettingsKey(std::string path, bool everyUserWrites, platform::Registry* registry)
    : path_(std::move(path)), everyUserWrites_(everyUserWrites), registry_(registry) {}

// forPort, forPrinter and forArchiveClient all pass everyUserWrites as true.
SettingsKey SettingsKey::forPort(const std::string& portName, platform::Registry* registry) {
  return SettingsKey(portKeyPath(portName), true, registry);
}

SettingsKey SettingsKey::forPrinter(const std::string& printerName, platform::Registry* registry) {
  return SettingsKey(printerKeyPath(printerName), true, registry);
}

SettingsKey SettingsKey::forArchiveClient(platform::Registry* registry) {
  return SettingsKey(kArchiveClientKeyPath, true, registry);
}

// A default-constructed key has an empty path, so every read gives its fallback and every write
// returns false.
bool SettingsKey::open(RegKey& key) const {
  return !path_.empty() && platform::openSettingsKey(key, path_, everyUserWrites_, registry_);
}

std::string SettingsKey::readText(const std::string& name, const std::string& fallback) const {
  RegKey key;
  if (!open(key)) return fallback;
  RegValue value;
  // Only string-typed values count: a number stored under a text name reads as the fallback.
  if (key.queryValue(name, value) != kRegOk || value.type != platform::kRegSz) return fallback;
  std::string text = value.text();
  // Every reader keeps a value in room for 260 characters; a longer value
  // does not fit and reads as absent rather than as a silently cut path.
  return text.size() <= kMaxTextLength ? text : fallback;
}

uint32_t SettingsKey::readNumber(const std::string& name, uint32_t fallback) const {
  RegKey key;
  uint32_t value = 0;
  if (!open(key) || key.queryDword(name, value) != kRegOk) return fallback;
  return value;
}

// A value of any type counts as present.
bool SettingsKey::hasValue(const std::string& name) const {
  RegKey key;
  RegValue value;
  return open(key) && key.queryValue(name, value) == kRegOk;
}

bool SettingsKey::writeNumber(const std::string& name, uint32_t value) const {
  RegKey key;
  return open(key) && key.setDword(name, value) == kRegOk;
}

bool SettingsKey::writeText(const std::string& name, const char* text) const {
  if (!text) return false;
  RegKey key;
  return open(key) && key.setText(name, text) == kRegOk;
}

bool SettingsKey::deleteValue(const std::string& name) const {
  RegKey key;
  return open(key) && key.deleteValue(name) == kRegOk;
}

std::string passwordScramblingKey(platform::Registry* registry) {
  RegKey key;
  std::string text;
  // The key is opened with query access alone, and not through openSettingsKey, so this never
  // creates it or changes its access list. An empty value falls back to the default, just as an
  // absent one does.
  if (key.open(RegHive::LocalMachine, kSystemConfigKeyPath, platform::kKeyQueryValue, registry) == kRegOk &&
      key.queryText(kPasswordScramblingKeyValue, text) == kRegOk && !text.empty())
    return text;
  return kPasswordScramblingKeyDefault;
}

}  // namespace vellora::settings
