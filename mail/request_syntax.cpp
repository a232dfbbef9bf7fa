#include "mail/request_syntax.h"

#include <cstring>

namespace vellora::mail {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class Tokenizer {
 public:
  explicit Tokenizer(const std::string& text) : text_(text) {}

  // The next token, kept to `limit` characters (`cut` tells whether more
  // were there). False at the end of the text.
  bool next(std::string& token, std::size_t limit, bool* cut = nullptr) {
    std::size_t n = text_.size();
    if (pos_ < n && text_[pos_] == '=') ++pos_;
    while (pos_ < n && isSeparator(text_[pos_])) ++pos_;
    if (pos_ >= n) return false;
    token.clear();
    bool over = false;
    while (pos_ < n) {
      char c = text_[pos_];
      if (c == '"') {
        quoted_ = !quoted_;
        ++pos_;
        continue;
      }
      if (c == '=' || (!quoted_ && isSeparator(c))) break;
      if (token.size() < limit) token += c;
      else over = true;
      ++pos_;
    }
    if (cut) *cut = over;
    return true;
  }

  std::size_t position() const { return pos_; }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
  bool quoted_ = false;
};

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool needsQuotes(const std::string& text) {
  if (text.empty()) return true;
  for (char c : text)
    if (isSeparator(c)) return true;
  return false;
}

std::string quotedIfNeeded(const std::string& text) { return needsQuotes(text) ? "\"" + text + "\"" : text; }

}  // namespace

void parseRequest(const std::string& rawText, RequestValues& values, std::vector<std::string>* unknown) {
  const std::string text = rawText.substr(0, std::strlen(rawText.c_str()));
  Tokenizer tokens(text);
  std::string token;
  while (tokens.next(token, kMaxRequestValue)) {
    std::string name = lowered(token);
    if (name == "-cmd") {
      std::size_t start = tokens.position() + 1;
      std::string rest = start < text.size() ? text.substr(start) : std::string();
      while (!rest.empty() && isSeparator(rest.back())) rest.pop_back();
      values.commandCut = rest.size() > kMaxRequestCommand;
      if (values.commandCut) rest.resize(kMaxRequestCommand);
      values.command = rest;
      return;
    }
    std::string* target = nullptr;
    if (name == "-sendfile") target = &values.sendFile;
    else if (name == "-port") target = &values.port;
    else if (name == "-printer") target = &values.printer;
    else if (name == "-monitor") target = &values.monitor;
    else if (name == "-subject") target = &values.subject;
    else if (name == "-body") target = &values.body;
    else if (name == "-uninstall") {
      values.uninstall = true;
      continue;
    } else {
      if (unknown && !token.empty() && token[0] == '-') unknown->push_back(token);
      continue;
    }
    std::string value;
    bool cut = false;
    if (!tokens.next(value, kMaxRequestValue, &cut)) value.clear();
    *target = value;
    if (target == &values.sendFile) values.sendFileCut = cut;
  }
}

std::string commandLineFromArgv(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i) line += ' ';
    std::size_t equals = arg.find('=');
    if (i > 0 && arg.size() > 1 && arg[0] == '-' && equals != std::string::npos)
      line += arg.substr(0, equals + 1) + quotedIfNeeded(arg.substr(equals + 1));
    else
      line += quotedIfNeeded(arg);
  }
  return line;
}

}  // namespace vellora::mail
