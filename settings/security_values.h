// The five security values of a port key and the SecuritySettings they fill.
#pragma once

#include "security/security_settings.h"
#include "settings/settings_key.h"

namespace vellora::settings {

// The viewer's rule: only when sd_enabled exists are the values read (an
// absent sd_permissionFlags then reads as -64, an absent sd_keyLen as 5);
// otherwise `settings` keeps what it holds. True when they were read.
bool loadSecuritySettings(const SettingsKey& portKey, SecuritySettings& settings,
                          const std::string& scramblingKey);

// Writes sd_permissionFlags, sd_enabled, sd_keyLen, sd_op, sd_up in that
// order, the passwords scrambled. True when all five were written.
bool saveSecuritySettings(const SettingsKey& portKey, const SecuritySettings& settings,
                          const std::string& scramblingKey);

// Removes the five values; true when none is left.
bool deleteSecuritySettings(const SettingsKey& portKey);

}  // namespace vellora::settings
