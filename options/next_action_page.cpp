/*
 * Reads the port's after-job action, command line and mail texts into values_ and writes edited
 * values back to the same port key. store() needs open() to have run, so that an unselected action
 * list can fall back to the value read.
 */
#include "options/next_action_page.h"

namespace vellora::options {

namespace port = settings::port;

const NextActionPage::Values& NextActionPage::open() {
  settings::SettingsKey key = target_.portKey();
  values_.nextAction = static_cast<int>(key.readNumber(port::kNextAction, port::kNextActionPageDefault));
  values_.command = key.readText(port::kExecCmdLine);
  values_.subject = key.readText(port::kEmailSubject);
  values_.body = key.readText(port::kEmailBody);
  values_.to = key.readText(port::kEmailTo);
  values_.cc = key.readText(port::kEmailCC);
  values_.bcc = key.readText(port::kEmailBCC);
  return values_;
}

void NextActionPage::store(const Values& shown) {
  // Saved before values_ is overwritten, because `shown` replaces every member, the action
  // included.
  const int previous = values_.nextAction;
  values_ = shown;
  if (values_.nextAction < 0) values_.nextAction = previous;
  // Each text is fitted before any write, so values() afterwards holds exactly what was stored.
  for (std::string* text :
       {&values_.command, &values_.subject, &values_.body, &values_.to, &values_.cc, &values_.bcc})
    *text = fitStoredText(std::move(*text));
  settings::SettingsKey key = target_.portKey();
  key.writeNumber(port::kNextAction, static_cast<uint32_t>(values_.nextAction));
  key.writeText(port::kExecCmdLine, values_.command);
  key.writeText(port::kEmailSubject, values_.subject);
  key.writeText(port::kEmailBody, values_.body);
  key.writeText(port::kEmailTo, values_.to);
  key.writeText(port::kEmailCC, values_.cc);
  key.writeText(port::kEmailBCC, values_.bcc);
}

NextActionPage::Enabled NextActionPage::enabledFor(int nextAction) {
  // The command edit is enabled only for running a command; the mail edits are enabled for running
  // a command as well as for mail.
  return {nextAction == settings::kNextActionRunCommand,
          nextAction == settings::kNextActionRunCommand || nextAction == settings::kNextActionMail};
}

}  // namespace vellora::options
