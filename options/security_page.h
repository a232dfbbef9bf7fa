// The Security page's logic: whether the port's files are protected, the key
// length, the two passwords and the four permissions (port values sd_*).
//
// The passwords are kept in the port key only in the scrambled form of the
// settings store. That is obfuscation for compatibility with the stored
// form, not protection: the scrambling key is readable by every user. The
// page never writes a password anywhere else (no log, no message).
//
// Leaving the page asks for a new password a second time (confirmation
// dialog 137). A password counts as new when it differs from the one the
// page last read from or wrote to the port key; a refused leave (the
// confirmation cancelled) stores nothing and asks again next time.
#pragma once

#include <cstdint>
#include <string>

#include "options/options_target.h"
#include "security/security_settings.h"

namespace vellora::options {

// What the controls hold.
struct SecurityControls {
  bool protect = false;       // "Protect Document"
  bool key128 = false;        // the 128-bit radio (else 40 bit)
  bool userRequired = false;  // "Password required to Open document"
  std::string userPassword;
  bool ownerRequired = false;  // "Password required to Change Permissions"
  std::string ownerPassword;
  bool noPrinting = false;    // bit 3 (4) of P clear
  bool noChanging = false;    // bit 4 (8)
  bool noCopying = false;     // bit 5 (16)
  bool noAnnotating = false;  // bit 6 (32)
};

// The confirmation dialog: shows `caption`, lets the user type; false when
// cancelled. `typed` starts empty.
class PasswordConfirmation {
 public:
  virtual ~PasswordConfirmation() = default;
  virtual bool ask(const std::string& caption, std::string& typed) = 0;
};

class SecurityPage {
 public:
  struct Enabled {
    bool keyAndPermissions = false;  // the radios, the two password boxes, the four permissions
    bool userPassword = false;
    bool ownerPassword = false;
  };

  // Reloads the port's security settings into `viewerSettings` (unchanged
  // when the port has none) and keeps a copy; stores go back into it, so
  // the viewer's next save or send uses them.
  SecurityPage(OptionsTarget target, SecuritySettings& viewerSettings);

  SecurityControls open() const;
  static Enabled enabledFor(const SecurityControls& controls);

  // A click on "Password required to …": that password is emptied,
  // whichever way the box changed.
  static void userRequiredClicked(SecurityControls& controls) { controls.userPassword.clear(); }
  static void ownerRequiredClicked(SecurityControls& controls) { controls.ownerPassword.clear(); }

  // Confirms new passwords (only while "Protect Document" is checked), then
  // writes sd_permissionFlags, sd_enabled, sd_keyLen, sd_op, sd_up. False
  // when a confirmation was cancelled: the page stays, nothing is stored.
  bool leave(const SecurityControls& controls, PasswordConfirmation& confirmation);

  static int32_t permissionsFor(const SecurityControls& controls);
  const SecuritySettings& settings() const { return settings_; }

 private:
  bool confirmed(const std::string& password, int captionId, PasswordConfirmation& confirmation) const;

  OptionsTarget target_;
  SecuritySettings& viewer_;
  SecuritySettings settings_;
};

}  // namespace vellora::options
