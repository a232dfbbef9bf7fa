// The encrypted-file writer, judged by real PDF readers (qpdf, poppler's
// pdftotext, mupdf's mutool) on small product-form files.
#include "security/encrypt_file.h"
#include "security/standard_security.h"

#include "security_test_util.h"
#include "tests/fixtures/pdf_fixture_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

namespace fixtures = vellora::testing;
using fixtures::FixtureOptions;
using fixtures::makeProductPdf;
using fixtures::readFile;
using fixtures::writeFile;
using securitytest::ProcessResult;
using securitytest::runProcess;
using securitytest::toHex;
using TempDir = vellora::testing::TempRoot;

// Link addresses for the fixtures. The second holds "&" and parentheses. Each is looked for in hex
// form in the encrypted output, where it must be absent, and in qpdf's decrypted JSON, where it
// must be present.
const std::vector<std::string> kLinks = {"http://example.com/a", "https://vellora.example/doc?x=1&y=(2)"};

// qpdf's view of every object ("obj:N 0 R" → its JSON text, streams with raw data).
std::map<int, std::string> qpdfObjects(const std::string& path, const std::string& password) {
  // JSON version 2, limited to the "qpdf" key, with stream data inline and no decoding. Flate
  // streams therefore appear as their raw bytes, and input and output can be compared byte for
  // byte.
  std::vector<std::string> args = {"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                                   "--decode-level=none"};
  // An empty password adds no option, so qpdf opens the file with no password at all.
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(path);
  // The exit code is not looked at. A failed run gives no marker and so an empty map, which
  // callers catch with an emptiness or size assertion.
  ProcessResult r = runProcess(args);
  std::map<int, std::string> objects;
  // Each object key sits on its own line, indented six spaces inside the "qpdf" section. The
  // marker relies on that indentation.
  const std::string marker = "\n      \"obj:";
  std::size_t at = r.out.find(marker);
  while (at != std::string::npos) {
    // An object's text runs up to the next object's key or the trailer key, whichever comes first.
    // If neither exists, it runs to the end of the output.
    std::size_t next = r.out.find(marker, at + 1);
    std::size_t stop = next;
    std::size_t trailer = r.out.find("\n      \"trailer\"", at + 1);
    if (trailer != std::string::npos && (stop == std::string::npos || trailer < stop)) stop = trailer;
    // atoi reads the digits after "obj:" and stops at the space, so "obj:12 0 R" gives 12.
    int number = std::atoi(r.out.c_str() + at + marker.size());
    // The slice starts at the key line, so the object number and generation take part in every
    // comparison too.
    objects[number] = r.out.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
    at = next;
  }
  return objects;
}

// The option goes in just after the program name. For example, {"qpdf", "--check", f} with "pw"
// becomes {"qpdf", "--password=pw", "--check", f}. The args are taken by value, so the caller's
// list stays as it was.
std::vector<std::string> withPassword(std::vector<std::string> args, const std::string& option,
                                      const std::string& password) {
  if (!password.empty()) args.insert(args.begin() + 1, option + password);
  return args;
}

// Objects 0 … h of the input keep their offsets, and each offset of the
// output's table points at that object's header.
void expectOffsetsKept(const std::string& input, const std::string& output) {
  // Entry k is the offset of object k in the file's cross-reference table.
  std::vector<long long> before = securitytest::tableOffsets(input);
  std::vector<long long> after = securitytest::tableOffsets(output);
  ASSERT_FALSE(before.empty());
  // The output holds exactly one more entry than the input: the Encrypt dictionary, numbered after
  // the input's last object.
  ASSERT_EQ(after.size(), before.size() + 1);
  for (std::size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k], before[k]) << "object " << k;
    // Entries with offset 0, such as the free head of the list at object 0, have no header to look
    // for.
    if (before[k] == 0) continue;
    std::string header = std::to_string(k) + " 0 obj";
    EXPECT_EQ(output.compare(std::size_t(after[k]), header.size(), header), 0) << "object " << k;
  }
  // The Encrypt object's number is the input's entry count. For example, entries 0 … 9 give "10 0
  // obj".
  std::string encryptHeader = std::to_string(before.size()) + " 0 obj\n<<\n/Filter /Standard\n";
  EXPECT_EQ(output.compare(std::size_t(after.back()), encryptHeader.size(), encryptHeader), 0);
}

// One reader scenario. An empty string means no password, permissions is the signed /P value, and
// keyLength is in bytes (5 or 16), as the hex-length check below relies on.
struct ReaderCase {
  const char* name;
  const char* user;
  const char* owner;
  std::int32_t permissions;
  int keyLength;
};

// The case's name, not its bytes, in test names and messages.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// The cases come from INSTANTIATE_TEST_SUITE_P below; the fixture adds nothing of its own.
class EncryptFileReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(EncryptFileReaders, OpenedByQpdfPopplerAndMupdf) {
  const ReaderCase& c = GetParam();
  TempDir dir;
  FixtureOptions options;
  options.pages = 3;
  // Streams are compressed only in the 128-bit cases, so the suite covers both compressed and
  // uncompressed streams.
  options.flate = c.keyLength == kKeyLength128;
  options.links = kLinks;
  options.literalLink = true;
  options.trickyStream = true;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  const std::string input = makeProductPdf(options);
  ASSERT_TRUE(writeFile(in, input));
  // The input is checked first, so a broken fixture is told apart from a broken writer.
  ASSERT_EQ(runProcess({"qpdf", "--check", in}).exitCode, 0) << "the input itself is broken";

  // A fixed seed keeps each case's output the same from run to run.
  ASSERT_TRUE(encryptFileWithSeed(in, out, c.user, c.owner, c.permissions, c.keyLength, 42));
  const std::string output = readFile(out);
  expectOffsetsKept(input, output);

  const std::string user = c.user;
  const std::string owner = c.owner;
  // The password that opens the file as owner: the owner's, or the user's when none was given.
  const std::string ownerOrUser = owner.empty() ? user : owner;

  // Revision, permissions and key length as written, for either password.
  for (const std::string& password : {user, ownerOrUser}) {
    ProcessResult shown = runProcess(
        withPassword({"qpdf", "--show-encryption", "--show-encryption-key", out}, "--password=", password));
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // 40-bit keys are written as revision 2, 128-bit keys as revision 3.
    EXPECT_NE(shown.out.find(c.keyLength == kKeyLength40 ? "R = 2\n" : "R = 3\n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("P = " + std::to_string(c.permissions) + "\n"), std::string::npos) << shown.out;
    std::smatch key;
    std::string text = shown.out;
    ASSERT_TRUE(std::regex_search(text, key, std::regex("Encryption key = ([0-9a-f]+)")));
    // Two hex digits per key byte: 5 bytes give 10 digits, 16 bytes give 32.
    EXPECT_EQ(key[1].length(), 2 * c.keyLength);
  }
  ProcessResult asOwner =
      runProcess(withPassword({"qpdf", "--show-encryption", out}, "--password=", ownerOrUser));
  // The owner check also runs when both passwords are empty; then no password is passed at all.
  EXPECT_NE(asOwner.out.find("Supplied password is owner password"), std::string::npos) << asOwner.out;
  // A wrong or missing password is expected to be refused only when a user password exists.
  if (!user.empty()) {
    ProcessResult wrong = runProcess({"qpdf", "--show-encryption", "--password=not-it", out});
    EXPECT_NE(wrong.out.find("Incorrect password supplied"), std::string::npos) << wrong.out;
    EXPECT_NE(runProcess({"qpdf", "--check", "--password=not-it", out}).exitCode, 0);
    EXPECT_NE(runProcess({"pdftotext", out, "-"}).exitCode, 0);
  }

  // A file that opens but draws warnings fails too, because stderr must be empty.
  ProcessResult check = runProcess(withPassword({"qpdf", "--check", out}, "--password=", user));
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_EQ(check.err, "");

  // Every object, streams byte for byte and link addresses decrypted,
  // equals the input's, with the user and with the owner password.
  std::map<int, std::string> original = qpdfObjects(in, "");
  ASSERT_FALSE(original.empty());
  for (const std::string& password : {user, ownerOrUser}) {
    std::map<int, std::string> decrypted = qpdfObjects(out, password);
    // The extra object is the Encrypt dictionary.
    ASSERT_EQ(decrypted.size(), original.size() + 1);
    for (const auto& [number, text] : original) {
      // A literal string cannot be encrypted in place; it is copied as it stands.
      if (text.find(fixtures::kLiteralLinkUri) != std::string::npos) continue;
      // operator[] inserts an empty string for a missing object, so a lost object shows up as a
      // mismatch instead of a crash.
      EXPECT_EQ(decrypted[number], text) << "object " << number;
    }
  }
  std::map<int, std::string> decrypted = qpdfObjects(out, user);
  std::string all;
  for (const auto& entry : decrypted) all += entry.second;
  for (const std::string& link : kLinks) {
    EXPECT_EQ(output.find(toHex(link)), std::string::npos) << "link left in plain text";
    // Double quotes are escaped as qpdf's JSON escapes them, so each decrypted address can be
    // found in the joined object text.
    EXPECT_NE(all.find(std::regex_replace(link, std::regex("\""), "\\\"")), std::string::npos) << link;
  }
  // The literal link must appear in the encrypted file exactly as in the input.
  EXPECT_NE(output.find("/URI (" + std::string(fixtures::kLiteralLinkUri) + ")"), std::string::npos);

  // qpdf's decrypted copy reads like the input.
  const std::string plain = dir.file("plain.pdf");
  ProcessResult decrypt = runProcess(withPassword({"qpdf", "--decrypt", out, plain}, "--password=", user));
  ASSERT_EQ(decrypt.exitCode, 0) << decrypt.err;
  ProcessResult inputText = runProcess({"pdftotext", in, "-"});
  EXPECT_EQ(runProcess({"pdftotext", plain, "-"}).out, inputText.out);
  // Guards against two empty extractions comparing equal.
  EXPECT_NE(inputText.out.find("Page 3"), std::string::npos);

  // poppler with either password, mupdf likewise.
  ProcessResult popplerUser = runProcess(withPassword({"pdftotext", out, "-"}, "-upw=", user));
  // withPassword would glue the option into one argument, "-upw=reader". So for a non-empty
  // password the run is redone with -upw and the password as two separate arguments; the bare call
  // is kept only when there is no user password.
  if (!user.empty()) popplerUser = runProcess({"pdftotext", "-upw", user, out, "-"});
  EXPECT_EQ(popplerUser.exitCode, 0) << popplerUser.err;
  EXPECT_EQ(popplerUser.out, inputText.out);
  ProcessResult popplerOwner = runProcess({"pdftotext", "-opw", ownerOrUser, out, "-"});
  // With no passwords at all, -opw would get an empty argument, so the call is replaced by one
  // with no password.
  if (ownerOrUser.empty()) popplerOwner = runProcess({"pdftotext", out, "-"});
  EXPECT_EQ(popplerOwner.exitCode, 0) << popplerOwner.err;
  EXPECT_EQ(popplerOwner.out, inputText.out);
  for (const std::string& password : {user, ownerOrUser}) {
    std::vector<std::string> args = {"mutool", "draw", "-F", "txt", "-o", "-", out};
    // mutool takes "-p password" after its subcommand, so the pair goes in at index 2.
    if (!password.empty()) args.insert(args.begin() + 2, {"-p", password});
    ProcessResult mupdf = runProcess(args);
    EXPECT_EQ(mupdf.exitCode, 0) << mupdf.err;
    EXPECT_NE(mupdf.out.find("Page 3"), std::string::npos);
    EXPECT_NE(mupdf.out.find(fixtures::kTrickyText), std::string::npos);
    // "rror" matches both "error" and "Error".
    EXPECT_EQ(mupdf.err.find("rror"), std::string::npos) << mupdf.err;
    // Renders pages 1 to 3 at 20 dpi into page1.png … page3.png, so the page content is decrypted
    // and drawn, not just parsed.
    std::vector<std::string> draw = {"mutool", "draw", "-o", dir.file("page%d.png"), "-r", "20", out, "1-3"};
    if (!password.empty()) draw.insert(draw.begin() + 2, {"-p", password});
    ProcessResult pages = runProcess(draw);
    EXPECT_EQ(pages.exitCode, 0) << pages.err;
    EXPECT_EQ(pages.err.find("rror"), std::string::npos) << pages.err;
  }
}

// The cases cover no, user-only, owner-only and both passwords at each key length. The last case
// uses passwords over 32 bytes, the length to which the standard security handler cuts or pads a
// password. The lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    PasswordsAndKeyLengths, EncryptFileReaders,
    ::testing::Values(ReaderCase{"NoPasswords40", "", "", -64, kKeyLength40},
                      ReaderCase{"NoPasswords128", "", "", -4, kKeyLength128},
                      ReaderCase{"UserOnly40", "reader", "", -60, kKeyLength40},
                      ReaderCase{"UserOnly128", "reader", "", -3904, kKeyLength128},
                      ReaderCase{"OwnerOnly40", "", "boss", -4, kKeyLength40},
                      ReaderCase{"OwnerOnly128", "", "boss", -1852, kKeyLength128},
                      ReaderCase{"Both40", "reader", "boss", -44, kKeyLength40},
                      ReaderCase{"BothLong128", "a user password longer than thirty-two bytes",
                                 "an owner password longer than thirty-two bytes", -64, kKeyLength128}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// The Encrypt object, table and trailer as the tail is laid out, for a file
// with objects 1 … 9.
TEST(EncryptFileTail, ByteExactLayout) {
  TempDir dir;
  // Objects 1 … 9: catalog, tree, five fonts, the page and its content.
  const std::string input = makeProductPdf({});
  // Ten entries: the free object 0 plus objects 1 … 9.
  ASSERT_EQ(securitytest::tableOffsets(input).size(), 10u);
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  ASSERT_TRUE(writeFile(in, input));

  for (int keyLength : {kKeyLength40, kKeyLength128}) {
    // Both key lengths write to the same output path, so each pass reads back only its own result.
    ASSERT_TRUE(encryptFileWithSeed(in, out, "u", "o", -3904, keyLength, 7));
    const std::string output = readFile(out);
    // The offset of the "xref" keyword itself, one byte past the newline before it.
    const std::size_t table = input.rfind("\nxref\n") + 1;
    // The body is copied up to the table: same length, same bytes outside stream data.
    ASSERT_GT(output.size(), table);
    // Only the first 200 bytes, which hold no stream data, are compared byte for byte.
    EXPECT_EQ(output.compare(0, 200, input, 0, 200), 0);
    const std::string tail = output.substr(table);
    // 64 hex digits encode the 32-byte /O and /U values. Each ID half is 32 digits (16 bytes) and
    // is captured.
    const std::string hex32 = "<[0-9a-f]{64}>", hex16 = "<([0-9a-f]{32})>";
    std::string pattern =
        "10 0 obj\n<<\n/Filter /Standard\n" +
        std::string(keyLength == kKeyLength40 ? "/V 1\n/R 2\n" : "/V 2\n/R 3\n/Length 128\n") + "/O " +
        hex32 + "\n/U " + hex32 +
        "\n/P -3904\n>>\nendobj\nxref\n0 11\n"
        "((?:[0-9]{10} [0-9]{5} [nf] \n){10})"
        "([0-9]{10}) 00000 n \n"
        "trailer\n<<\n/Size 11 /Root 1 0 R\n/Encrypt 10 0 R\n"
        "/ID \\[" +
        hex16 + hex16 + "\\]\n>>\nstartxref\n([0-9]+)\n%%EOF\n";
    std::smatch m;
    // Captures: 1 is the ten copied table entries, 2 is the Encrypt object's offset, 3 and 4 are
    // the two ID halves, and 5 is the startxref value.
    ASSERT_TRUE(std::regex_match(tail, m, std::regex(pattern))) << tail;
    // Ten entries of 20 bytes each make 200 bytes, starting at the free entry.
    const std::string inputEntries = input.substr(input.find("0000000000 65535 f"), 200);
    EXPECT_EQ(m[1].str(), inputEntries);
    // The Encrypt object starts exactly where the input's table did.
    EXPECT_EQ(std::stoll(m[2].str()), (long long)table);
    // Both ID halves must be the same value.
    EXPECT_EQ(m[3].str(), m[4].str());
    EXPECT_EQ(std::stoll(m[5].str()), (long long)(output.find("xref\n0 11\n")));
    if (keyLength == kKeyLength128) {
      // U: sixteen bytes of result, then sixteen zero bytes.
      std::size_t u = output.find("/U <") + 4;
      // In hex, the zero half is digits 32 … 63 of the /U string.
      EXPECT_EQ(output.substr(u + 32, 32), std::string(32, '0'));
    }
  }
}

// The file key we derive is the one qpdf derives from the same file
// (Algorithms 3.2 to 3.5 against an independent implementation).
TEST(EncryptFileKeys, FileKeyMatchesQpdf) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  ASSERT_TRUE(writeFile(in, makeProductPdf({})));
  struct Case {
    const char* user;
    const char* owner;
    std::int32_t permissions;
    int keyLength;
  };
  // Key lengths are in bytes. The last case has a 35-byte user password and permissions 0.
  for (const Case& c : {Case{"", "", -64, 5}, Case{"pw", "", -4, 16}, Case{"", "own", -3904, 5},
                        Case{"0123456789abcdef0123456789abcdefXYZ", "o", 0, 16}}) {
    const std::uint64_t seed = 1234;
    ASSERT_TRUE(encryptFileWithSeed(in, out, c.user, c.owner, c.permissions, c.keyLength, seed));
    const std::string output = readFile(out);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(output, id, std::regex("/ID \\[<([0-9a-f]{32})>")));
    // The key is derived from the first ID half as written, so the test reads it back instead of
    // predicting it from the seed. Digit pair k becomes byte k.
    std::uint8_t fileId[kFileIdLength];
    for (std::size_t k = 0; k < kFileIdLength; ++k)
      fileId[k] = std::uint8_t(std::stoi(id[1].str().substr(2 * k, 2), nullptr, 16));
    StandardSecurityKeys keys;
    // The key computed here must equal what qpdf derives on its own from the same file.
    ASSERT_TRUE(computeStandardSecurityKeys(c.user, c.owner, c.permissions, c.keyLength, fileId, keys));

    ProcessResult shown = runProcess(
        withPassword({"qpdf", "--show-encryption-key", "--show-encryption", out}, "--password=", c.user));
    std::string expected = "Encryption key = ";
    for (int k = 0; k < c.keyLength; ++k) {
      char pair[3];
      // Each key byte is formatted as two lowercase hex digits, matching qpdf's output.
      std::snprintf(pair, sizeof pair, "%02x", keys.fileKey[k]);
      expected += pair;
    }
    EXPECT_NE(shown.out.find(expected + "\n"), std::string::npos) << shown.out;
  }
  // Key lengths other than 5 and 16 are refused.
  EXPECT_FALSE(isSupportedKeyLength(7));
}

// Input forms the writer must not damage: line ends, stream keyword on the
// dictionary's line, lengths given by reference, one-line actions, lines
// longer than the writer's piece, and stream data holding the keyword.
TEST(EncryptFileForms, VariantsDecryptToTheInput) {
  struct Variant {
    const char* name;
    FixtureOptions options;
  };
  // Each variant starts from two pages, both links and the tricky stream, and then applies its
  // change. The change lambdas use the comma operator to set several fields in one statement.
  auto with = [](auto change) {
    FixtureOptions o;
    o.pages = 2;
    o.links = kLinks;
    o.trickyStream = true;
    change(o);
    return o;
  };
  const Variant variants[] = {
      {"plain", with([](FixtureOptions&) {})},
      {"crlf", with([](FixtureOptions& o) { o.form.crlf = true; })},
      {"crlf flate", with([](FixtureOptions& o) { o.form.crlf = true, o.flate = true; })},
      {"indirect length",
       with([](FixtureOptions& o) { o.form.indirectLength = true, o.trickyStream = false; })},
      {"indirect length flate",
       with([](FixtureOptions& o) { o.form.indirectLength = true, o.flate = true, o.trickyStream = false; })},
      {"stream on dictionary line", with([](FixtureOptions& o) { o.form.streamOnDictLine = true; })},
      {"one-line action", with([](FixtureOptions& o) { o.form.oneLineAction = true; })},
      {"long line", with([](FixtureOptions& o) { o.longLineBytes = 200000; })},
      {"info dropped", with([](FixtureOptions& o) { o.info = true; })},
  };
  TempDir dir;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
    const std::string input = makeProductPdf(v.options);
    ASSERT_TRUE(writeFile(in, input));
    ASSERT_EQ(runProcess({"qpdf", "--check", in}).exitCode, 0);
    for (int keyLength : {kKeyLength40, kKeyLength128}) {
      // With only an owner password, both qpdf reads below need no password.
      ASSERT_TRUE(encryptFileWithSeed(in, out, "", "owner", -4, keyLength, 99));
      const std::string output = readFile(out);
      expectOffsetsKept(input, output);
      ProcessResult check = runProcess({"qpdf", "--check", out});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      std::map<int, std::string> original = qpdfObjects(in, "");
      std::map<int, std::string> decrypted = qpdfObjects(out, "");
      for (const auto& [number, text] : original) {
        // In the "info dropped" variant, objects holding /Producer are skipped in the comparison.
        if (v.options.info && text.find("/Producer") != std::string::npos) continue;
        EXPECT_EQ(decrypted[number], text) << "object " << number;
      }
      for (const std::string& link : kLinks) EXPECT_EQ(output.find(toHex(link)), std::string::npos);
      EXPECT_EQ(runProcess({"pdftotext", out, "-"}).out, runProcess({"pdftotext", in, "-"}).out);
      if (v.options.info) {
        // The output must not contain /Info anywhere.
        EXPECT_EQ(output.find("/Info"), std::string::npos);
      }
    }
  }
}

// Streams longer than the writer's buffer, with the length given directly
// (the end is checked by looking ahead) or by reference (the keyword is
// searched for); and the searched-for keyword and the line end in front of
// it falling on every position around the buffer's first refill.
TEST(EncryptFileForms, StreamsAcrossTheReadBuffer) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  auto roundTrip = [&](const FixtureOptions& options) {
    const std::string input = makeProductPdf(options);
    ASSERT_TRUE(writeFile(in, input));
    // Each round trip overwrites the same in and out files.
    ASSERT_TRUE(encryptFileWithSeed(in, out, "u", "", -64, kKeyLength128, 8));
    expectOffsetsKept(input, readFile(out));
    std::map<int, std::string> original = qpdfObjects(in, "");
    std::map<int, std::string> decrypted = qpdfObjects(out, "u");
    ASSERT_FALSE(original.empty());
    for (const auto& [number, text] : original) EXPECT_EQ(decrypted[number], text) << "object " << number;
  };
  for (bool indirect : {false, true}) {
    SCOPED_TRACE(indirect ? "length by reference" : "direct length");
    FixtureOptions options;
    // 1.5 MB is several times the 256 KiB read buffer.
    options.bigStreamBytes = 1500000;
    options.form.indirectLength = indirect;
    roundTrip(options);
    ASSERT_EQ(runProcess({"qpdf", "--check", "--password=u", out}).exitCode, 0);
  }

  FixtureOptions options;
  options.form.indirectLength = true;
  options.bigStreamBytes = 1000;
  const std::string probe = makeProductPdf(options);
  // Data begins after the "stream\n" that comes before the last "endstream". This assumes that
  // changing bigStreamBytes moves nothing before that point.
  const std::size_t dataStart = probe.rfind("stream\n", probe.rfind("endstream")) + 7;
  const std::size_t bufferSize = 256 * 1024;  // the writer's read buffer
  // Fifteen positions, from 12 bytes before the buffer's end to 2 bytes after it.
  for (std::size_t keyword = bufferSize - 12; keyword <= bufferSize + 2; ++keyword) {
    SCOPED_TRACE("endstream at offset " + std::to_string(keyword));
    // For example, with keyword = 262144 and data start D, the data takes 262143 − D bytes, the
    // newline falls at 262143 and "endstream" at 262144.
    options.bigStreamBytes = keyword - 1 - dataStart;  // the data, then "\n", then the keyword
    roundTrip(options);
  }
}

// A hex /URI string with blanks inside keeps its length: the digit pairs
// first, then as many blanks as the input had.
TEST(EncryptFileForms, HexStringWithBlanksKeepsItsLength) {
  TempDir dir;
  FixtureOptions options;
  options.links = {"http://x.example/"};
  options.form.spacedHex = true;
  const std::string input = makeProductPdf(options);
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  ASSERT_TRUE(writeFile(in, input));
  ASSERT_EQ(runProcess({"qpdf", "--check", in}).exitCode, 0);

  ASSERT_TRUE(encryptFileWithSeed(in, out, "", "", -64, kKeyLength128, 5));
  const std::string output = readFile(out);
  expectOffsetsKept(input, output);
  EXPECT_TRUE(std::regex_search(output, std::regex("/URI <[0-9a-f]{34}    >")));
  EXPECT_EQ(runProcess({"qpdf", "--check", out}).exitCode, 0);
  std::map<int, std::string> original = qpdfObjects(in, "");
  std::map<int, std::string> decrypted = qpdfObjects(out, "");
  for (const auto& [number, text] : original) EXPECT_EQ(decrypted[number], text) << "object " << number;
}

TEST(EncryptFile, SameSeedSameBytesOtherSeedOtherIdentifier) {
  TempDir dir;
  const std::string in = dir.file("in.pdf");
  FixtureOptions options;
  options.links = kLinks;
  ASSERT_TRUE(writeFile(in, makeProductPdf(options)));
  // Files a and b share seed 11 and must match byte for byte; file c, with seed 12, must not match
  // them.
  ASSERT_TRUE(encryptFileWithSeed(in, dir.file("a.pdf"), "u", "o", -64, kKeyLength128, 11));
  ASSERT_TRUE(encryptFileWithSeed(in, dir.file("b.pdf"), "u", "o", -64, kKeyLength128, 11));
  ASSERT_TRUE(encryptFileWithSeed(in, dir.file("c.pdf"), "u", "o", -64, kKeyLength128, 12));
  EXPECT_EQ(readFile(dir.file("a.pdf")), readFile(dir.file("b.pdf")));
  EXPECT_NE(readFile(dir.file("a.pdf")), readFile(dir.file("c.pdf")));

  // Without a seed, two files written within the same second still differ
  // in identifier, so they are not encrypted with the same key.
  ASSERT_TRUE(encryptFile(in, dir.file("d.pdf"), "u", "o", -64, kKeyLength128));
  ASSERT_TRUE(encryptFile(in, dir.file("e.pdf"), "u", "o", -64, kKeyLength128));
  // 40 bytes cover "/ID [<", the 32 digits of the first half, and the "><" that follows.
  auto id = [](const std::string& pdf) { return pdf.substr(pdf.rfind("/ID [<"), 40); };
  EXPECT_NE(id(readFile(dir.file("d.pdf"))), id(readFile(dir.file("e.pdf"))));
}

TEST(EncryptFile, ParallelCallsDoNotDisturbEachOther) {
  TempDir dir;
  const int kThreads = 6;
  std::vector<std::string> expected(kThreads);
  // The expected bytes are produced one at a time, before any thread starts.
  for (int t = 0; t < kThreads; ++t) {
    FixtureOptions options;
    options.pages = 2 + t;
    options.flate = t % 2 == 0;
    options.links = {"http://thread.example/" + std::to_string(t)};
    options.trickyStream = true;
    const std::string in = dir.file("in" + std::to_string(t) + ".pdf");
    ASSERT_TRUE(writeFile(in, makeProductPdf(options)));
    const std::string ref = dir.file("ref" + std::to_string(t) + ".pdf");
    // Odd threads use 5-byte keys and even threads 16-byte keys, each with its own seed and page
    // count.
    ASSERT_TRUE(encryptFileWithSeed(in, ref, "u" + std::to_string(t), "o", -4, t % 2 ? 5 : 16, 100 + t));
    expected[std::size_t(t)] = readFile(ref);
  }
  // Atomic because every thread may increment the counter.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, so each thread keeps its own index. dir and expected are shared but
    // only read.
    threads.emplace_back([&, t] {
      const std::string in = dir.file("in" + std::to_string(t) + ".pdf");
      for (int round = 0; round < 20; ++round) {
        // Each thread and round writes its own file, so no two calls share an output path.
        const std::string out = dir.file("out" + std::to_string(t) + "-" + std::to_string(round) + ".pdf");
        if (!encryptFileWithSeed(in, out, "u" + std::to_string(t), "o", -4, t % 2 ? 5 : 16, 100 + t) ||
            readFile(out) != expected[std::size_t(t)])
          ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Inputs the writer refuses: result 0, no crash, and the input untouched.
TEST(EncryptFileBadInput, RefusedWithoutTouchingTheInput) {
  TempDir dir;
  FixtureOptions options;
  options.pages = 2;
  options.trickyStream = true;
  const std::string good = makeProductPdf(options);
  const std::size_t table = good.rfind("\nxref\n") + 1;
  const std::size_t streamData = good.find("stream\n") + 7;

  // Objects 1 … 12: catalog, tree, five fonts, two pages with their contents, the tricky stream.
  ASSERT_EQ(securitytest::tableOffsets(good).size(), 13u);
  // Appends a second section that redefines object 9, with its own table and a trailer carrying
  // /Prev.
  std::string laterRevision = good +
                              "9 0 obj\n<< /Changed true >>\nendobj\nxref\n0 1\n0000000000 65535 f \n"
                              "trailer\n<< /Size 13 /Root 1 0 R /Prev 1 >>\nstartxref\n1\n%%EOF\n";
  std::string notFromZero = good;
  // The character changed is the first object number of the table's section, so the table starts
  // at 1 instead of 0.
  notFromZero.replace(notFromZero.find("xref\n0 ") + 5, 1, "1");
  std::string shortTable = good;
  {
    // The table claims fewer objects than the file has headers for.
    std::size_t line = shortTable.find("xref\n0 ") + 7;
    std::size_t end = shortTable.find('\n', line);
    int count = std::stoi(shortTable.substr(line, end - line));
    // For example, 13 becomes 12.
    shortTable.replace(line, end - line, std::to_string(count - 1));
  }
  std::string badEntry = good;
  // Same byte count, but the first in-use entry becomes 19 bytes followed by an empty line.
  badEntry.replace(badEntry.find(" 00000 n \n", table), 10, " 00000 n\n\n");
  std::string headerless = good;
  // A stream whose object header is not recognised cannot be given its key
  // (the object before it, a page, has no stream of its own).
  headerless.replace(headerless.find("\n9 0 obj\n"), 9, "\n9 0 ob \n");
  // "xref\n0 13\n" is 10 bytes, so the cut keeps exactly one full 20-byte entry.
  std::string cutEntries = good.substr(0, table + 30);
  // A separate folder, so the encrypted source does not share paths with the bad.pdf and out.pdf
  // used below.
  TempDir other;
  const std::string encrypted = other.file("enc.pdf");
  ASSERT_TRUE(writeFile(other.file("src.pdf"), good));
  ASSERT_TRUE(encryptFileWithSeed(other.file("src.pdf"), encrypted, "", "", -64, 5, 1));

  struct Bad {
    const char* name;
    std::string bytes;
  };
  const Bad cases[] = {
      {"empty file", ""},
      {"no xref line", good.substr(0, table)},
      {"truncated stream", good.substr(0, streamData + 10)},
      {"truncated table", cutEntries},
      {"table not from 0", notFromZero},
      {"table shorter than the objects", shortTable},
      {"19-byte table entry", badEntry},
      {"stream without its header", headerless},
      {"already encrypted", readFile(encrypted)},
      {"later revision appended", laterRevision},
      {"not a PDF", std::string(100000, 'x')},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.file("bad.pdf"), out = dir.file("out.pdf");
    ASSERT_TRUE(writeFile(in, c.bytes));
    for (int keyLength : {kKeyLength40, kKeyLength128})
      EXPECT_FALSE(encryptFileWithSeed(in, out, "u", "o", -64, keyLength, 3));
    // Refusal leaves the input's bytes as they were; the output is not inspected.
    EXPECT_EQ(readFile(in), c.bytes);
  }
}

TEST(EncryptFileBadInput, MissingInputUnwritableOutputAndBadKeyLength) {
  TempDir dir;
  const std::string in = dir.file("in.pdf");
  const std::string input = makeProductPdf({});
  ASSERT_TRUE(writeFile(in, input));

  EXPECT_FALSE(encryptFile(dir.file("missing.pdf"), dir.file("out.pdf"), "", "", -64, 5));
  // A missing input leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));
  EXPECT_FALSE(encryptFile(in, dir.file("no/such/folder/out.pdf"), "", "", -64, 5));
  // dir.path() names the temporary folder, which cannot be written as a file.
  EXPECT_FALSE(encryptFile(in, dir.path(), "", "", -64, 5));  // a folder
  for (int keyLength : {0, 1, 7, 15, 32, -5})
    EXPECT_FALSE(encryptFile(in, dir.file("out.pdf"), "", "", -64, keyLength));
  // None of the failing calls above left out.pdf behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.pdf")));

  // The output is the input itself, under its own or another name.
  EXPECT_FALSE(encryptFile(in, in, "", "", -64, 5));
  std::filesystem::create_hard_link(in, dir.file("link.pdf"));
  EXPECT_FALSE(encryptFile(in, dir.file("link.pdf"), "", "", -64, 5));
  // A different spelling of the input's own path.
  EXPECT_FALSE(encryptFile(in, dir.path() + "/./in.pdf", "", "", -64, 5));
  EXPECT_EQ(readFile(in), input);

  // A full disk: /dev/full accepts the open and refuses every write.
  if (std::filesystem::exists("/dev/full")) {
    // /dev/full exists only on some systems, hence the check.
    EXPECT_FALSE(encryptFile(in, "/dev/full", "", "", -64, 5));
  }
}

TEST(EncryptFile, SettingsOverloadUsesTheSettings) {
  TempDir dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  ASSERT_TRUE(writeFile(in, makeProductPdf({})));
  SecuritySettings settings;
  settings.enabled = true;
  settings.userPassword = "s-user";
  settings.ownerPassword = "s-owner";
  settings.permissions = -1852;
  settings.keyLength = kKeyLength128;
  ASSERT_TRUE(encryptFile(in, out, settings));
  ProcessResult shown = runProcess({"qpdf", "--show-encryption", "--password=s-owner", out});
  // Opened with the owner password, qpdf shows the revision, the permissions and the recovered
  // user password on consecutive lines.
  EXPECT_NE(shown.out.find("R = 3\nP = -1852\nUser password = s-user\n"), std::string::npos) << shown.out;
}

}  // namespace
}  // namespace vellora
