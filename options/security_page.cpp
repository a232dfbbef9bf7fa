/*
 * Maps the port's stored security settings to the page's controls and back. The constructor loads
 * the port's values into the viewer's settings and keeps a copy. open derives the control states
 * from that copy. leave confirms changed passwords before building, storing and saving the new
 * settings. The copy in settings_ is the baseline that decides whether a password is new, so it is
 * replaced only after a successful leave.
 */
#include "options/security_page.h"

#include "options/strings.h"
#include "platform/message_box.h"
#include "settings/security_values.h"

namespace vellora::options {

namespace {

// Bits 0 to 5 clear and all higher bits set; permissionsFor adds the allowed bits below to it.
constexpr int32_t kNoPermissions = -64;  // 0xFFFFFFC0
constexpr int32_t kPrinting = 4, kChanging = 8, kCopying = 16, kAnnotating = 32;

}  // namespace

SecurityPage::SecurityPage(OptionsTarget target, SecuritySettings& viewerSettings)
    : target_(std::move(target)), viewer_(viewerSettings) {
  settings::loadSecuritySettings(target_.portKey(), viewer_,
                                 settings::passwordScramblingKey(target_.registry));
  // The copy is taken after the load, so it holds the port's values, or the viewer's own when the
  // port has none.
  settings_ = viewer_;
}

SecurityControls SecurityPage::open() const {
  SecurityControls c;
  c.noPrinting = (settings_.permissions & kPrinting) == 0;
  c.noChanging = (settings_.permissions & kChanging) == 0;
  c.noCopying = (settings_.permissions & kCopying) == 0;
  c.noAnnotating = (settings_.permissions & kAnnotating) == 0;
  c.userPassword = settings_.userPassword;
  c.ownerPassword = settings_.ownerPassword;
  // The required boxes follow only whether a password is stored; no separate value is kept for
  // them.
  c.userRequired = !c.userPassword.empty();
  c.ownerRequired = !c.ownerPassword.empty();
  c.protect = settings_.enabled;
  // Any key length other than 16 shows the 40-bit radio.
  c.key128 = settings_.keyLength == 16;
  return c;
}

SecurityPage::Enabled SecurityPage::enabledFor(const SecurityControls& c) {
  return {c.protect, c.protect && c.userRequired, c.protect && c.ownerRequired};
}

int32_t SecurityPage::permissionsFor(const SecurityControls& c) {
  // Each unchecked "no" box adds its bit: all four allowed gives -64 + 4 + 8 + 16 + 32 = -4, none
  // allowed leaves -64.
  int32_t p = kNoPermissions;
  if (!c.noPrinting) p += kPrinting;
  if (!c.noChanging) p += kChanging;
  if (!c.noCopying) p += kCopying;
  if (!c.noAnnotating) p += kAnnotating;
  return p;
}

bool SecurityPage::confirmed(const std::string& password, int captionId,
                             PasswordConfirmation& confirmation) const {
  const std::string caption = loadString(captionId);
  // Asks until the typed text matches or the dialog is cancelled; typed is a new string each
  // round, so ask always starts with it empty.
  for (;;) {
    std::string typed;
    if (!confirmation.ask(caption, typed)) return false;
    if (typed == password) return true;
    const std::string message = loadString(kStrPasswordNotConfirmed);
    platform::showMessageBox(message, message, platform::kMbOk | platform::kMbIconError);
  }
}

bool SecurityPage::leave(const SecurityControls& c, PasswordConfirmation& confirmation) {
  // Only a password that is set and differs from the last read or written one is confirmed. The
  // user password is asked first, and cancelling either returns before anything is stored.
  if (c.protect) {
    if (!c.userPassword.empty() && c.userPassword != settings_.userPassword &&
        !confirmed(c.userPassword, kStrConfirmUserPassword, confirmation))
      return false;
    if (!c.ownerPassword.empty() && c.ownerPassword != settings_.ownerPassword &&
        !confirmed(c.ownerPassword, kStrConfirmOwnerPassword, confirmation))
      return false;
  }
  SecuritySettings next;
  next.keyLength = c.key128 ? 16 : 5;
  next.permissions = permissionsFor(c);
  next.enabled = c.protect;
  next.ownerPassword = c.ownerPassword;
  next.userPassword = c.userPassword;
  // Updating settings_ means a later leave with the same passwords asks nothing.
  settings_ = next;
  viewer_ = next;
  settings::saveSecuritySettings(target_.portKey(), next, settings::passwordScramblingKey(target_.registry));
  return true;
}

}  // namespace vellora::options
