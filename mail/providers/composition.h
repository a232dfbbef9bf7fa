// The message the provider hands on, in the form both ways of handing it on
// (the desktop's mail portal and xdg-email) take: address lists, texts with
// LF line ends, and the paths of files already checked to be readable
// regular files. Private to the provider library.
#pragma once

#include <string>
#include <vector>

namespace vellora::mapi::provider {

struct Composition {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string body;
  std::vector<std::string> attachments;
};

}  // namespace vellora::mapi::provider
