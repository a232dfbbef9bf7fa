// The encrypted bytes for a fixed seed, pinned: a digest of each output as
// the single-threaded writer produced it. Any change to how the writer
// schedules its work (threads, batching, interleaved key streams) must
// leave every byte as it was, so these digests never change unless the
// file format itself does.
#include "security/encrypt_file.h"
#include "security/md5.h"
#include "security/standard_security.h"

#include "tests/fixtures/pdf_fixture_writer.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vellora {
namespace {

using testing::FixtureOptions;
using testing::makeProductPdf;
using testing::readFile;
using testing::TempRoot;
using testing::writeFile;

std::string md5Hex(const std::string& bytes) {
  std::uint8_t digest[kMd5DigestLength];
  md5Digest(bytes.data(), bytes.size(), digest);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : digest) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

struct PinnedCase {
  const char* name;
  std::function<void(FixtureOptions&)> shape;
  const char* user;
  const char* owner;
  std::int32_t permissions;
  int keyLength;
  std::uint64_t seed;
  const char* inputDigest;  // so a changed fixture is told apart from a changed writer
  const char* outputDigest;
};

TEST(EncryptFilePinned, SameBytesAsAlwaysForAFixedSeed) {
  const std::vector<std::string> links = {"http://example.com/a", "https://vellora.example/doc?x=1&y=(2)"};
  const PinnedCase cases[] = {
      {"one page", [](FixtureOptions&) {}, "", "", -64, kKeyLength40, 1, "2213f410afe4c84aa40a6a39117fb8c5",
       "e4aa8844dd8cd88e66bbf28aeb59644d"},
      {"pages, links, tricky stream",
       [&](FixtureOptions& o) { o.pages = 60, o.links = links, o.literalLink = true, o.trickyStream = true; },
       "user", "owner", -4, kKeyLength128, 7, "90687ebdce4781116eed2da54dc5aee2",
       "f5934c0b8c7c0377b317cb653ba33b49"},
      {"many small streams", [](FixtureOptions& o) { o.pages = 400, o.textLines = 4; }, "u", "o", -64,
       kKeyLength40, 1000, "a6964454b1f0c8d95d4ea4b5e810f6dd", "a862eb80076a83e7b410fa2b98a0d6c9"},
      {"crlf flate",
       [&](FixtureOptions& o) { o.pages = 5, o.form.crlf = true, o.flate = true, o.links = links; }, "",
       "owner", -3904, kKeyLength40, 3, "cedabb0cfcce62bb3ccadf57d9db1035",
       "da8af88c029b0d945db3b7fab355bf12"},
      {"length by reference",
       [](FixtureOptions& o) { o.pages = 5, o.form.indirectLength = true, o.bigStreamBytes = 700000; }, "u",
       "", -64, kKeyLength128, 4, "e7a6a060cfd7edb574faf93989c13469", "0ec4f4569185e8d0496913a50f9ca679"},
      {"stream on dictionary line, one-line action",
       [&](FixtureOptions& o) {
         o.pages = 3, o.form.streamOnDictLine = true, o.form.oneLineAction = true, o.links = links,
         o.trickyStream = true;
       },
       "a", "b", -64, kKeyLength128, 5, "e15020494150fcbc1fbc31bc48099c58",
       "c5fa44dc0ea95619fa0e75411a62b96b"},
      {"spaced hex, long line, info",
       [](FixtureOptions& o) {
         o.links = {"http://x.example/"}, o.form.spacedHex = true, o.longLineBytes = 200000, o.info = true;
       },
       "", "", -64, kKeyLength40, 6, "fbc026370200804d0dacf7f0455184a2", "8e4ab0d7e60d6005a6456c39417b869f"},
      {"big stream 128", [](FixtureOptions& o) { o.pages = 2, o.bigStreamBytes = 5000000; }, "user", "owner",
       -64, kKeyLength128, 8, "b8c224b55a629fce7078e443dc43b996", "cc39646247cc5c61edd346adc714f329"},
      {"big stream 40 crlf",
       [](FixtureOptions& o) { o.pages = 2, o.form.crlf = true, o.bigStreamBytes = 3000001; }, "", "o", -64,
       kKeyLength40, 9, "d91b8409c6995a0a054a03f20ae286d5", "e6c0cedc26bf6c1514e1e21a141f2c37"},
  };
  TempRoot dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  for (const PinnedCase& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureOptions options;
    c.shape(options);
    const std::string input = makeProductPdf(options);
    ASSERT_TRUE(writeFile(in, input));
    EXPECT_EQ(md5Hex(input), c.inputDigest) << "the fixture writer changed";
    ASSERT_TRUE(encryptFileWithSeed(in, out, c.user, c.owner, c.permissions, c.keyLength, c.seed));
    EXPECT_EQ(md5Hex(readFile(out)), c.outputDigest);
    // Threads share out the streams; the bytes must not depend on how.
    for (unsigned workers : {0u, 1u, 2u, 5u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      ASSERT_TRUE(
          encryptFileWithWorkers(in, out, c.user, c.owner, c.permissions, c.keyLength, c.seed, workers));
      EXPECT_EQ(md5Hex(readFile(out)), c.outputDigest);
    }
  }
}

// A file cut inside a large stream is refused with any number of workers,
// and the workers stop with it (no hang, nothing left running).
TEST(EncryptFilePinned, CutInsideALargeStreamIsRefusedByEveryWorkerCount) {
  FixtureOptions options;
  options.pages = 3;
  options.bigStreamBytes = 6000000;
  const std::string whole = makeProductPdf(options);
  TempRoot dir;
  const std::string in = dir.file("in.pdf"), out = dir.file("out.pdf");
  for (std::size_t cut : {whole.size() / 2, whole.size() - 7000, whole.size() - 100}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_TRUE(writeFile(in, whole.substr(0, cut)));
    for (unsigned workers : {0u, 1u, 2u, 5u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      EXPECT_FALSE(encryptFileWithWorkers(in, out, "u", "o", -64, kKeyLength128, 1, workers));
    }
  }
}

}  // namespace
}  // namespace vellora
