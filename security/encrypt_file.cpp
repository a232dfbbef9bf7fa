// The encrypted-file writer.
//
// Design notes
//
// The input is a finished single-revision file of the product's form: object
// headers "n g obj" at line starts, each stream's data after a line that ends
// with the keyword `stream`, one classic cross-reference table with one
// subsection from object 0. The writer copies it as a stream filter, in one
// pass, with memory that does not grow with the file:
//
//  1. Every region it encrypts keeps its length (RC4 maps n bytes to n bytes,
//     a hexadecimal string of n bytes is written back as n bytes in hex), so
//     every object keeps its byte offset and the input's table entries can be
//     copied unchanged.
//  2. Only stream data and hexadecimal /URI strings are encrypted. Literal
//     strings cannot be encrypted in place (escaping would change lengths);
//     the form's links are hexadecimal, and the input's trailer with its /Info
//     strings is replaced.
//  3. A stream's data ends where its direct /Length says when the keyword
//     `endstream` really follows there (so data that contains the keyword is
//     still encrypted whole); otherwise at the first `endstream`. The line end
//     in front of the keyword is not part of the data and is copied as it is,
//     so readers find the keyword after /Length bytes as usual.
//  4. At the line "xref" the copy ends. The tail is the Encrypt dictionary as
//     object N (N = the table's size), the input's N entries followed by one
//     for object N, and a new trailer with /Encrypt and /ID.
//  5. Anything the writer cannot encrypt correctly makes the result 0 rather
//     than a file that opens with damaged content: a stream whose object
//     header was not recognised, a table that does not start at 0 or does not
//     cover every object seen, an input that is already encrypted or carries
//     a later revision after its first table.
//
//  6. Everything is written through EncryptedOutput (encrypted_output.h),
//     which may encrypt stream data on worker threads; it writes the same
//     bytes in the same order whatever their number.
//
// Input lines are examined in pieces of at most kMaxPiece bytes; object
// headers and keywords count only at the start of a line.

#include "security/encrypt_file.h"

#include "security/encrypted_output.h"
#include "security/rc4.h"
#include "security/standard_security.h"
#include "security/wipe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

namespace vellora {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kMaxPiece = 64 * 1024;
constexpr std::size_t kMaxTrailer = 64 * 1024;
// Three bytes of the object number go into an object's key.
constexpr std::uint32_t kMaxObjectNumber = 0xffffff;
constexpr std::string_view kEndstream = "endstream";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool isWhitespace(std::uint8_t c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(std::uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an unsigned decimal number at text[at...]; false when there is no digit
// or the value exceeds `limit`.
bool readNumber(std::string_view text, std::size_t& at, std::uint64_t limit, std::uint64_t& value) {
  std::size_t start = at;
  value = 0;
  while (at < text.size() && isDigit(text[at])) {
    value = value * 10 + std::uint64_t(text[at] - '0');
    if (value > limit) return false;
    ++at;
  }
  return at > start;
}

std::size_t skipWhitespace(std::string_view text, std::size_t at) {
  while (at < text.size() && isWhitespace(std::uint8_t(text[at]))) ++at;
  return at;
}

// The input, read through one fixed buffer.
class InputReader {
 public:
  explicit InputReader(std::FILE* file) : file_(file), buffer_(new std::uint8_t[kBufferSize]) {}

  // Makes at least `want` (at most the buffer's size) bytes available
  // unless the input ends first; returns the number available.
  std::size_t ensure(std::size_t want) {
    if (want > kBufferSize) want = kBufferSize;
    if (available() >= want || atEnd_) return available();
    if (pos_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
      bufferOffset_ += std::int64_t(pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    while (available() < want && !atEnd_) {
      std::size_t got = std::fread(buffer_.get() + end_, 1, kBufferSize - end_, file_);
      end_ += got;
      if (got == 0) {
        atEnd_ = true;
        if (std::ferror(file_)) failed_ = true;
      }
    }
    return available();
  }

  const std::uint8_t* data() const { return buffer_.get() + pos_; }
  std::size_t available() const { return end_ - pos_; }
  void consume(std::size_t count) { pos_ += count; }
  std::int64_t position() const { return bufferOffset_ + std::int64_t(pos_); }
  bool failed() const { return failed_; }

  // The next piece of a line: up to and including '\n', at most maxLength
  // bytes. Empty at the end of the input. Valid until the next read.
  std::string_view readPiece(std::size_t maxLength) {
    std::size_t n = ensure(maxLength);
    if (n > maxLength) n = maxLength;
    const void* newline = std::memchr(data(), '\n', n);
    if (newline != nullptr) n = std::size_t(static_cast<const std::uint8_t*>(newline) - data()) + 1;
    std::string_view piece(reinterpret_cast<const char*>(data()), n);
    consume(n);
    return piece;
  }

  // Copies up to `count` bytes from the absolute input offset without
  // moving the read position. Returns the number copied: 0 when the input
  // cannot seek, fewer when it ends.
  std::size_t peekAt(std::int64_t offset, std::uint8_t* out, std::size_t count) {
    const std::int64_t windowEnd = bufferOffset_ + std::int64_t(end_);
    if (offset >= bufferOffset_ && offset + std::int64_t(count) <= windowEnd) {
      std::memcpy(out, buffer_.get() + (offset - bufferOffset_), count);
      return count;
    }
    if (atEnd_ && offset >= windowEnd) return 0;
    if (std::fseek(file_, long(offset), SEEK_SET) != 0) return 0;
    std::size_t got = std::fread(out, 1, count, file_);
    std::clearerr(file_);
    if (std::fseek(file_, long(windowEnd), SEEK_SET) != 0) failed_ = true;
    return got;
  }

 private:
  std::FILE* file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t bufferOffset_ = 0;  // input offset of buffer_[0]
  bool atEnd_ = false;
  bool failed_ = false;
};

// "n g obj" at the start of `piece` (leading blanks allowed), with `obj`
// followed by the end, white space or a delimiter. `end` is set after `obj`.
bool parseObjectHeader(std::string_view piece, std::uint32_t& number, std::uint16_t& generation,
                       std::size_t& end) {
  std::size_t at = 0;
  while (at < piece.size() && (piece[at] == ' ' || piece[at] == '\t')) ++at;
  std::uint64_t n = 0, g = 0;
  if (!readNumber(piece, at, kMaxObjectNumber, n)) return false;
  std::size_t gap = skipWhitespace(piece, at);
  if (gap == at) return false;
  at = gap;
  if (!readNumber(piece, at, 0xffff, g)) return false;
  gap = skipWhitespace(piece, at);
  if (gap == at) return false;
  at = gap;
  if (piece.substr(at, 3) != "obj") return false;
  at += 3;
  if (at < piece.size() && !isWhitespace(std::uint8_t(piece[at])) && !isDelimiter(std::uint8_t(piece[at])))
    return false;
  number = std::uint32_t(n);
  generation = std::uint16_t(g);
  end = at;
  return true;
}

std::string_view trimLineEnd(std::string_view piece) {
  while (!piece.empty() &&
         (piece.back() == '\n' || piece.back() == '\r' || piece.back() == ' ' || piece.back() == '\t'))
    piece.remove_suffix(1);
  return piece;
}

// A complete line that holds only `keyword` (and blanks before its end).
bool isKeywordLine(std::string_view piece, std::string_view keyword) {
  return !piece.empty() && piece.back() == '\n' && trimLineEnd(piece) == keyword;
}

// A complete line after which stream data begins: "stream" alone, or a
// dictionary's closing ">>" followed by "stream".
bool startsStreamData(std::string_view piece) {
  if (piece.empty() || piece.back() != '\n') return false;
  std::string_view line = trimLineEnd(piece);
  if (line == "stream") return true;
  if (line.size() <= 6 || line.substr(line.size() - 6) != "stream") return false;
  line.remove_suffix(6);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line.size() >= 2 && line.substr(line.size() - 2) == ">>";
}

// The value of a direct "/Length n" in `text`, or -1 (absent, indirect, or cut off).
std::int64_t findDirectLength(std::string_view text) {
  for (std::size_t at = text.find("/Length"); at != std::string_view::npos;
       at = text.find("/Length", at + 1)) {
    std::size_t p = at + 7;
    std::size_t q = skipWhitespace(text, p);
    if (q == p) continue;  // "/Length1" and the like are other keys
    std::uint64_t value = 0;
    if (!readNumber(text, q, std::uint64_t(1) << 62, value)) return -1;
    // "n g R" is a reference to the length, not the length.
    std::size_t r = skipWhitespace(text, q);
    std::uint64_t generation = 0;
    std::size_t afterGeneration = r;
    if (r > q && readNumber(text, afterGeneration, std::uint64_t(1) << 62, generation)) {
      std::size_t s = skipWhitespace(text, afterGeneration);
      if (s > afterGeneration && s < text.size() && text[s] == 'R') return -1;
      if (s == text.size()) return -1;  // the rest may be on the next line
    }
    return std::int64_t(value);
  }
  return -1;
}

std::size_t trailingEndOfLine(const std::uint8_t* data, std::size_t count) {
  if (count >= 2 && data[count - 2] == '\r' && data[count - 1] == '\n') return 2;
  if (count >= 1 && (data[count - 1] == '\n' || data[count - 1] == '\r')) return 1;
  return 0;
}

void appendHex(std::string& out, const std::uint8_t* data, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t k = 0; k < count; ++k) {
    out += digits[data[k] >> 4];
    out += digits[data[k] & 15];
  }
}

class FileEncryptor {
 public:
  FileEncryptor(InputReader& in, EncryptedOutput& out, const StandardSecurityKeys& keys,
                std::int32_t permissions)
      : in_(in), out_(out), keys_(keys), permissions_(permissions) {}
  ~FileEncryptor() { wipeMemory(objectKey_, sizeof objectKey_); }

  bool run() {
    if (!copyBody()) return false;
    return writeTail();
  }

 private:
  void selectObject(std::uint32_t number, std::uint16_t generation) {
    objectNumber_ = number;
    objectGeneration_ = generation;
    objectKeyLength_ = 0;  // derived when the object first needs it: most objects never do
    if (std::int64_t(number) > highestObject_) highestObject_ = number;
    headerPending_ = true;
    declaredLength_ = -1;
  }

  void deriveObjectKey() {
    if (objectKeyLength_ == 0)
      objectKeyLength_ = computeObjectKey(keys_, objectNumber_, objectGeneration_, objectKey_);
  }

  // Copies the body up to the "xref" line; false when the input ends before it.
  bool copyBody() {
    bool atLineStart = true;
    for (;;) {
      const bool lineStart = atLineStart;
      std::string_view piece = in_.readPiece(kMaxPiece);
      if (piece.empty() || in_.failed() || out_.failed()) return false;
      atLineStart = piece.back() == '\n';

      if (lineStart && isKeywordLine(piece, "xref")) return true;
      // An object without a stream ends here; a `stream` after it has no header of its own.
      if (lineStart && piece.substr(0, 6) == "endobj") headerPending_ = false;

      std::size_t scanFrom = 0;
      std::uint32_t number = 0;
      std::uint16_t generation = 0;
      if (lineStart && parseObjectHeader(piece, number, generation, scanFrom))
        selectObject(number, generation);
      if (headerPending_ && declaredLength_ < 0) declaredLength_ = findDirectLength(piece.substr(scanFrom));
      copyPieceWithUris(piece, scanFrom);

      if (startsStreamData(piece)) {
        // Data that does not follow its object's header would be
        // encrypted with the wrong key.
        if (!headerPending_) return false;
        if (!encryptStreamData()) return false;
        headerPending_ = false;
        atLineStart = false;
      }
    }
  }

  // Writes `piece`, with every hexadecimal string after a /URI key from
  // `from` on replaced by its encryption under the current object's key.
  void copyPieceWithUris(std::string_view piece, std::size_t from) {
    std::size_t copied = 0;
    std::size_t at = piece.find("/URI", from);
    while (at != std::string_view::npos) {
      std::size_t next = at + 4;
      std::size_t open = skipWhitespace(piece, next);
      // A string, not a dictionary; a string cut by the piece's end is copied as it stands.
      std::size_t close = open + 1 < piece.size() && piece[open] == '<' && piece[open + 1] != '<'
                              ? piece.find('>', open + 1)
                              : std::string_view::npos;
      std::string replacement;
      if (close != std::string_view::npos &&
          encryptHexString(piece.substr(open + 1, close - open - 1), replacement)) {
        out_.write(piece.substr(copied, open + 1 - copied));
        out_.write(replacement);
        copied = close;
        next = close;
      }
      at = piece.find("/URI", next);
    }
    out_.write(piece.substr(copied));
  }

  // The encrypted form of the hex digits `inner`, exactly as long as
  // `inner`: lower-case digit pairs, then blanks for any white space the
  // input had. False when it cannot be written in that room (a stray
  // character, or an odd number of digits with no blank to spare).
  bool encryptHexString(std::string_view inner, std::string& replacement) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(inner.size() / 2 + 1);
    int high = -1;
    for (char c : inner) {
      if (isWhitespace(std::uint8_t(c))) continue;
      int v = hexValue(c);
      if (v < 0) return false;
      if (high < 0) {
        high = v;
      } else {
        bytes.push_back(std::uint8_t(high * 16 + v));
        high = -1;
      }
    }
    if (high >= 0) bytes.push_back(std::uint8_t(high * 16));  // an odd last digit is followed by 0
    if (bytes.size() * 2 > inner.size()) return false;
    deriveObjectKey();
    rc4Transform(objectKey_, objectKeyLength_, bytes.data(), bytes.data(), bytes.size());
    replacement.clear();
    appendHex(replacement, bytes.data(), bytes.size());
    replacement.append(inner.size() - replacement.size(), ' ');
    return true;
  }

  // Copies `count` bytes of the input, encrypted with `rc4`.
  bool copyEncrypted(const EncryptedOutput::Stream& rc4, std::int64_t count) {
    while (count > 0) {
      std::size_t n = in_.ensure(1);
      if (n == 0 || in_.failed()) return false;
      if (std::int64_t(n) > count) n = std::size_t(count);
      out_.writeEncrypted(rc4, in_.data(), n);
      in_.consume(n);
      count -= std::int64_t(n);
    }
    return !out_.failed();
  }

  enum class Region { notFound, done, failed };

  // Encrypts one stream's data, from the read position to the keyword
  // `endstream`, which is copied with the line end in front of it.
  bool encryptStreamData() {
    deriveObjectKey();
    const EncryptedOutput::Stream rc4 = out_.beginStream(objectKey_, objectKeyLength_);
    Region region = declaredLength_ >= 0 ? encryptDeclaredLength(rc4) : Region::notFound;
    if (region == Region::notFound) region = encryptUpToFirstKeyword(rc4) ? Region::done : Region::failed;
    return region == Region::done;
  }

  // When `endstream` follows /Length bytes of data (after white space),
  // encrypts exactly those bytes; notFound, with nothing consumed, when it
  // does not.
  Region encryptDeclaredLength(const EncryptedOutput::Stream& rc4) {
    std::uint8_t look[48];
    const std::int64_t dataStart = in_.position();
    std::size_t n = in_.peekAt(dataStart + declaredLength_, look, sizeof look);
    std::size_t gap = 0;
    while (gap < n && gap < 32 && isWhitespace(look[gap])) ++gap;
    if (gap + kEndstream.size() > n || std::memcmp(look + gap, kEndstream.data(), kEndstream.size()) != 0)
      return Region::notFound;
    if (!copyEncrypted(rc4, declaredLength_)) return Region::failed;
    const std::size_t tail = gap + kEndstream.size();
    if (in_.ensure(tail) < tail || std::memcmp(in_.data() + gap, kEndstream.data(), kEndstream.size()) != 0)
      return Region::failed;
    out_.write(in_.data(), tail);
    in_.consume(tail);
    return out_.failed() ? Region::failed : Region::done;
  }

  bool encryptUpToFirstKeyword(const EncryptedOutput::Stream& rc4) {
    // Keep back enough bytes that a keyword cut by the buffer's end, and
    // the line end in front of it, are seen whole on the next round.
    const std::size_t keep = kEndstream.size() - 1 + 2;
    for (;;) {
      std::size_t n = in_.ensure(keep + 1);
      if (in_.failed()) return false;
      const std::uint8_t* data = in_.data();
      std::size_t region = std::string_view(reinterpret_cast<const char*>(data), n).find(kEndstream);
      if (region != std::string_view::npos) {
        std::size_t eol = trailingEndOfLine(data, region);
        out_.writeEncrypted(rc4, data, region - eol);
        out_.write(data + region - eol, eol + kEndstream.size());
        in_.consume(region + kEndstream.size());
        return !out_.failed();
      }
      if (n <= keep) return false;  // the input ends inside the stream
      out_.writeEncrypted(rc4, data, n - keep);
      in_.consume(n - keep);
    }
  }

  // Drops the input's table header, copies its entries, checks what
  // follows the table, and writes the Encrypt object, the new table and the
  // new trailer.
  bool writeTail() {
    std::string_view subsection = in_.readPiece(100);
    std::size_t at = skipWhitespace(subsection, 0);
    std::uint64_t first = 0, count = 0;
    if (!readNumber(subsection, at, kMaxObjectNumber, first) || first != 0) return false;
    std::size_t gap = skipWhitespace(subsection, at);
    if (gap == at || !readNumber(subsection, gap, std::uint64_t(kMaxObjectNumber) + 1, count)) return false;
    if (skipWhitespace(subsection, gap) != subsection.size() || subsection.back() != '\n') return false;
    // The table must cover every object whose header was seen.
    if (count == 0 || std::int64_t(count) < highestObject_ + 1) return false;
    const std::int64_t encryptObject = std::int64_t(count);

    const std::int64_t encryptOffset = out_.offset();
    std::string text;
    appendFormat(text, "%lld 0 obj\n<<\n", (long long)encryptObject);
    text += "/Filter /Standard\n";
    text += keys_.keyLength == kKeyLength40 ? "/V 1\n/R 2\n" : "/V 2\n/R 3\n/Length 128\n";
    text += "/O <";
    appendHex(text, keys_.ownerValue, sizeof keys_.ownerValue);
    text += ">\n/U <";
    appendHex(text, keys_.userValue, sizeof keys_.userValue);
    appendFormat(text, ">\n/P %d\n>>\n", int(permissions_));
    text += "endobj\n";
    const std::int64_t tableOffset = encryptOffset + std::int64_t(text.size());
    appendFormat(text, "xref\n0 %lld\n", (long long)encryptObject + 1);
    out_.write(text);

    // Entries are 20 bytes each: 10-digit offset, 5-digit generation,
    // 'n' or 'f', and a two-byte line end.
    for (std::uint64_t k = 0; k < count; ++k) {
      if (in_.ensure(20) < 20) return false;
      const std::uint8_t* e = in_.data();
      bool valid = e[10] == ' ' && e[16] == ' ' && (e[17] == 'n' || e[17] == 'f') &&
                   ((e[18] == ' ' && (e[19] == '\n' || e[19] == '\r')) || (e[18] == '\r' && e[19] == '\n'));
      for (int d = 0; d < 16 && valid; ++d)
        if (d != 10 && !isDigit(char(e[d]))) valid = false;
      if (!valid) return false;
      out_.write(e, 20);
      in_.consume(20);
    }
    std::int64_t rootObject = 1;
    if (!checkInputTrailer(rootObject)) return false;

    text.clear();
    appendFormat(text, "%010lld 00000 n \n", (long long)encryptOffset);
    appendFormat(text, "trailer\n<<\n/Size %lld /Root %lld 0 R\n/Encrypt %lld 0 R\n",
                 (long long)encryptObject + 1, (long long)rootObject, (long long)encryptObject);
    text += "/ID [<";
    appendHex(text, keys_.fileId, kFileIdLength);
    text += "><";
    appendHex(text, keys_.fileId, kFileIdLength);
    appendFormat(text, ">]\n>>\nstartxref\n%lld\n%%%%EOF\n", (long long)tableOffset);
    out_.write(text);
    return out_.flush();
  }

  // Reads the input's trailer (up to its %%EOF) and what follows. False
  // when the input is already encrypted, or a later revision follows whose
  // changes this copy would lose. `rootObject` is the trailer's /Root.
  bool checkInputTrailer(std::int64_t& rootObject) {
    std::string trailer;
    std::size_t eof = std::string::npos;
    while (eof == std::string::npos) {
      std::size_t n = in_.ensure(kMaxPiece);
      if (n == 0) break;  // no %%EOF: nothing follows the trailer either
      std::size_t take = std::min(n, kMaxTrailer + 8 - trailer.size());
      trailer.append(reinterpret_cast<const char*>(in_.data()), take);
      in_.consume(take);
      eof = trailer.find("%%EOF");
      if (eof == std::string::npos && trailer.size() >= kMaxTrailer) return false;
    }
    if (in_.failed()) return false;
    std::string_view head(trailer);
    if (eof != std::string::npos) {
      std::string_view rest = head.substr(eof + 5);
      head = head.substr(0, eof);
      for (char c : rest)
        if (!isWhitespace(std::uint8_t(c))) return false;
      for (;;) {
        std::size_t n = in_.ensure(kMaxPiece);
        if (n == 0) break;
        for (std::size_t k = 0; k < n; ++k)
          if (!isWhitespace(in_.data()[k])) return false;
        in_.consume(n);
      }
      if (in_.failed()) return false;
    }
    if (head.find("/Encrypt") != std::string_view::npos) return false;

    std::size_t root = head.find("/Root");
    if (root != std::string_view::npos) {
      std::size_t at = skipWhitespace(head, root + 5);
      std::uint64_t number = 0, generation = 0;
      if (readNumber(head, at, kMaxObjectNumber, number)) {
        std::size_t g = skipWhitespace(head, at);
        if (g > at && readNumber(head, g, 0, generation)) rootObject = std::int64_t(number);
      }
    }
    return true;
  }

  template <typename... Args>
  static void appendFormat(std::string& out, const char* format, Args... args) {
    char line[160];
    int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) out.append(line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1);
  }

  InputReader& in_;
  EncryptedOutput& out_;
  const StandardSecurityKeys& keys_;
  const std::int32_t permissions_;
  // The current object; strings before any header (none in the form) belong to object 0.
  std::uint32_t objectNumber_ = 0;
  std::uint16_t objectGeneration_ = 0;
  std::uint8_t objectKey_[16] = {};
  std::size_t objectKeyLength_ = 0;  // 0 until derived for the current object
  std::int64_t highestObject_ = -1;
  bool headerPending_ = false;
  std::int64_t declaredLength_ = -1;
};

void makeFileId(std::uint64_t seed, std::uint8_t fileId[kFileIdLength]) {
  std::seed_seq sequence{std::uint32_t(seed), std::uint32_t(seed >> 32)};
  std::mt19937 generator(sequence);
  for (std::size_t k = 0; k < kFileIdLength; ++k) fileId[k] = std::uint8_t(generator());
}

}  // namespace

std::uint64_t makeFileIdSeed() {
  std::uint64_t seed = std::uint64_t(std::time(nullptr));
  std::uint64_t entropy = 0;
  try {
    std::random_device device;
    entropy = (std::uint64_t(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock's finest reading still separates calls.
  }
  entropy ^= std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  return (seed << 32) ^ (seed >> 32) ^ entropy;
}

bool encryptFileWithSeed(const std::string& inputPath, const std::string& outputPath,
                         const std::string& userPassword, const std::string& ownerPassword,
                         std::int32_t permissions, int keyLength, std::uint64_t seed) {
  std::error_code error;
  const auto size = std::filesystem::file_size(inputPath, error);
  const unsigned workers = error ? 0 : EncryptedOutput::workersFor(std::int64_t(size));
  return encryptFileWithWorkers(inputPath, outputPath, userPassword, ownerPassword, permissions, keyLength,
                                seed, workers);
}

bool encryptFileWithWorkers(const std::string& inputPath, const std::string& outputPath,
                            const std::string& userPassword, const std::string& ownerPassword,
                            std::int32_t permissions, int keyLength, std::uint64_t seed, unsigned workers) {
  if (!isSupportedKeyLength(keyLength)) return false;
  FilePtr input(std::fopen(inputPath.c_str(), "rb"));
  if (!input) return false;
  // Opening the output truncates it; when it is the input, that would destroy the input.
  std::error_code error;
  if (std::filesystem::equivalent(inputPath, outputPath, error)) return false;
  FilePtr output(std::fopen(outputPath.c_str(), "wb"));
  if (!output) return false;
  // Both files go through buffers of our own.
  std::setvbuf(input.get(), nullptr, _IONBF, 0);
  std::setvbuf(output.get(), nullptr, _IONBF, 0);

  StandardSecurityKeys keys;
  std::uint8_t fileId[kFileIdLength];
  makeFileId(seed, fileId);
  if (!computeStandardSecurityKeys(userPassword, ownerPassword, permissions, keyLength, fileId, keys))
    return false;

  InputReader reader(input.get());
  EncryptedOutput writer(output.get(), workers);
  FileEncryptor encryptor(reader, writer, keys, permissions);
  bool ok = encryptor.run();
  wipeMemory(&keys, sizeof keys);
  if (!writer.flush()) ok = false;
  if (std::fclose(output.release()) != 0) ok = false;
  return ok;
}

bool encryptFile(const std::string& inputPath, const std::string& outputPath, const std::string& userPassword,
                 const std::string& ownerPassword, std::int32_t permissions, int keyLength) {
  return encryptFileWithSeed(inputPath, outputPath, userPassword, ownerPassword, permissions, keyLength,
                             makeFileIdSeed());
}

bool encryptFile(const std::string& inputPath, const std::string& outputPath,
                 const SecuritySettings& settings) {
  return encryptFile(inputPath, outputPath, settings.userPassword, settings.ownerPassword,
                     settings.permissions, settings.keyLength);
}

}  // namespace vellora
