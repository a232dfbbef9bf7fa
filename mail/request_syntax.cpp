/*
 * Parses the request syntax and rebuilds it from an argument vector. A Tokenizer walks the text
 * once and keeps its position and quote state between calls. parseRequest reads an option name
 * from it, then takes the next token as the value, decodes a hex token, or for -cmd takes the raw
 * rest of the text. commandLineFromArgv goes the other way: it quotes values that hold separators
 * and gives a -sendfile path holding "=" or a double quote the hex form, so parseRequest reads the
 * same path back.
 */
#include "mail/request_syntax.h"

#include <cstring>

namespace vellora::mail {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Holds a reference to the text, so that string must outlive the tokenizer; pos_ and quoted_ carry
// over from one next() call to the next.
class Tokenizer {
 public:
  explicit Tokenizer(const std::string& text) : text_(text) {}

  // The next token, kept to `limit` characters (`cut` tells whether more
  // were there). False at the end of the text.
  bool next(std::string& token, std::size_t limit, bool* cut = nullptr) {
    std::size_t n = text_.size();
    // Skipping one "=" lets a value start right after a name that stopped at that "=". For
    // -sendfile="a b" the first call gives -sendfile, and the second skips "=", drops both quotes
    // and gives a b.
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
      // Characters beyond limit are read and dropped, so the position still reaches the token's
      // end and the next call starts at the following token.
      if (token.size() < limit)
        token += c;
      else
        over = true;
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
  // An empty text is quoted so it still reads back as one empty token.
  if (text.empty()) return true;
  for (char c : text)
    if (isSeparator(c)) return true;
  return false;
}

std::string quotedIfNeeded(const std::string& text) { return needsQuotes(text) ? "\"" + text + "\"" : text; }

constexpr char kSendFile[] = "-sendfile";
constexpr char kSendFileHex[] = "-sendfilehex";

std::string toHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first, so byte 'A' (0x41) gives "41".
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False for an odd length or a character that is not a hex digit.
bool fromHex(const std::string& hex, std::string& bytes) {
  bytes.clear();
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]), low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

bool plainFormCarries(const std::string& path) { return path.find_first_of("=\"") == std::string::npos; }

}  // namespace

void parseRequest(const std::string& rawText, RequestValues& values, std::vector<std::string>* unknown) {
  // Cuts at the first NUL, so parsing sees only what a C-string reader would.
  const std::string text = rawText.substr(0, std::strlen(rawText.c_str()));
  Tokenizer tokens(text);
  std::string token;
  while (tokens.next(token, kMaxRequestValue)) {
    std::string name = lowered(token);
    if (name == "-cmd") {
      // Skips the one character after the name, the "=" or a blank; position() is just past the
      // name here, because the name's token stopped there.
      std::size_t start = tokens.position() + 1;
      std::string rest = start < text.size() ? text.substr(start) : std::string();
      while (!rest.empty() && isSeparator(rest.back())) rest.pop_back();
      values.commandCut = rest.size() > kMaxRequestCommand;
      if (values.commandCut) rest.resize(kMaxRequestCommand);
      values.command = rest;
      return;
    }
    std::string* target = nullptr;
    if (name == kSendFile)
      target = &values.sendFile;
    else if (name == "-port")
      target = &values.port;
    else if (name == "-printer")
      target = &values.printer;
    else if (name == "-monitor")
      target = &values.monitor;
    else if (name == "-subject")
      target = &values.subject;
    else if (name == "-body")
      target = &values.body;
    else if (name == kSendFileHex) {
      // Room for the longest value in hex and one byte more, to see a cut.
      std::string hex;
      bool cut = false;
      // The limit, 2 × 259 + 2 = 520, keeps a 260-byte path whole as 520 digits, so after decoding
      // it is seen to be over 259 and flagged rather than silently shortened.
      if (!tokens.next(hex, 2 * kMaxRequestValue + 2, &cut)) hex.clear();
      std::string path;
      const bool decoded = !cut && fromHex(hex, path) && path.find('\0') == std::string::npos;
      // A value that does not decode names no file; it is flagged like a cut one.
      values.sendFileCut = !decoded || path.size() > kMaxRequestValue;
      if (path.size() > kMaxRequestValue) path.resize(kMaxRequestValue);
      // Text that does not decode is kept raw, cut to 259 characters.
      values.sendFile = decoded ? path : hex.substr(0, kMaxRequestValue);
      continue;
    } else if (name == "-uninstall") {
      values.uninstall = true;
      continue;
    } else {
      // A token with no leading '-', such as the value of an unknown option, is dropped without
      // being listed.
      if (unknown && !token.empty() && token[0] == '-') unknown->push_back(token);
      continue;
    }
    std::string value;
    bool cut = false;
    if (!tokens.next(value, kMaxRequestValue, &cut)) value.clear();
    *target = value;
    // Only -sendfile records a cut; the other values are shortened to 259 characters without a
    // flag.
    if (target == &values.sendFile) values.sendFileCut = cut;
  }
}

std::string sendFileOption(const std::string& path) {
  if (plainFormCarries(path)) return std::string(kSendFile) + "=\"" + path + "\"";
  return std::string(kSendFileHex) + "=" + toHex(path);
}

std::string commandLineFromArgv(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (i) line += ' ';
    std::size_t equals = arg.find('=');
    // Argument 0, the program, never gets option handling. A -sendfile value that the plain form
    // carries falls to the next branch like any other option.
    if (i > 0 && equals != std::string::npos && lowered(arg.substr(0, equals)) == kSendFile &&
        !plainFormCarries(arg.substr(equals + 1)))
      line += sendFileOption(arg.substr(equals + 1));
    else if (i > 0 && arg.size() > 1 && arg[0] == '-' && equals != std::string::npos)
      line += arg.substr(0, equals + 1) + quotedIfNeeded(arg.substr(equals + 1));
    else
      line += quotedIfNeeded(arg);
  }
  return line;
}

}  // namespace vellora::mail
