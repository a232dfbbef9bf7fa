/*
 * Moves the five sd_ values of a port key to and from a SecuritySettings. Passwords are stored
 * scrambled under the given key, and the signed permission flags are stored as an unsigned
 * registry number. Every read, write and delete opens the key again through SettingsKey.
 */
#include "settings/security_values.h"

#include "settings/password_scramble.h"
#include "settings/registry_layout.h"

namespace vellora::settings {

bool loadSecuritySettings(const SettingsKey& portKey, SecuritySettings& settings,
                          const std::string& scramblingKey) {
  if (!portKey.hasValue(port::kSdEnabled)) return false;
  // Only exactly 1 enables; 2 or any other number reads as disabled.
  settings.enabled = portKey.readNumber(port::kSdEnabled, 0) == 1;
  // The stored unsigned number is read back as signed, so 0xFFFFFFC0 gives -64.
  settings.permissions = static_cast<int32_t>(portKey.readNumber(
      port::kSdPermissionFlags, static_cast<uint32_t>(port::kSdPermissionFlagsViewerDefault)));
  // No check here: any number is kept. computeStandardSecurityKeys later refuses lengths other
  // than 5 and 16.
  settings.keyLength = static_cast<int>(portKey.readNumber(port::kSdKeyLen, port::kSdKeyLenDefault));
  settings.ownerPassword = unscramblePassword(portKey.readText(port::kSdOwnerPassword), scramblingKey);
  settings.userPassword = unscramblePassword(portKey.readText(port::kSdUserPassword), scramblingKey);
  return true;
}

bool saveSecuritySettings(const SettingsKey& portKey, const SecuritySettings& settings,
                          const std::string& scramblingKey) {
  bool ok = portKey.writeNumber(port::kSdPermissionFlags, static_cast<uint32_t>(settings.permissions));
  ok = portKey.writeNumber(port::kSdEnabled, settings.enabled ? 1 : 0) && ok;
  ok = portKey.writeNumber(port::kSdKeyLen, static_cast<uint32_t>(settings.keyLength)) && ok;
  // An empty password is stored as an empty text, which loads back as an empty password.
  ok = portKey.writeText(port::kSdOwnerPassword, scramblePassword(settings.ownerPassword, scramblingKey)) &&
       ok;
  ok = portKey.writeText(port::kSdUserPassword, scramblePassword(settings.userPassword, scramblingKey)) && ok;
  return ok;
}

bool deleteSecuritySettings(const SettingsKey& portKey) {
  bool ok = true;
  for (const char* name : {port::kSdPermissionFlags, port::kSdEnabled, port::kSdKeyLen,
                           port::kSdOwnerPassword, port::kSdUserPassword}) {
    // deleteValue fails both when the value is already gone and when the machine's value is still
    // visible. The hasValue check counts only the second case as a failure.
    if (!portKey.deleteValue(name) && portKey.hasValue(name)) ok = false;
  }
  return ok;
}

}  // namespace vellora::settings
