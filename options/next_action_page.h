// The Next Action page's logic: what the monitor does after a job, the
// command line, and the mail texts (all port values, stored as typed; the
// readers apply their conventions).
#pragma once

#include <string>

#include "options/options_target.h"

namespace vellora::options {

class NextActionPage {
 public:
  struct Values {
    int nextAction = 3;  // strings 13..17; -1 when nothing is selected
    std::string command;
    std::string subject;
    std::string body;
    std::string to;
    std::string cc;
    std::string bcc;
  };
  struct Enabled {
    bool command = false;
    bool mail = false;  // the five mail edits
  };

  explicit NextActionPage(OptionsTarget target) : target_(std::move(target)) {}

  const Values& open();
  const Values& values() const { return values_; }
  // Writes NextAction, ExecCmdLine, EmailSubject, EmailBody, EmailTo,
  // EmailCC, EmailBCC in that order. A list without a selection keeps the
  // value read when the page opened.
  void store(const Values& shown);

  static Enabled enabledFor(int nextAction);

 private:
  OptionsTarget target_;
  Values values_;
};

}  // namespace vellora::options
