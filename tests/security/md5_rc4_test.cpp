/*
 * Checks the MD5 and RC4 routines of the security code against published vectors and against
 * themselves. MD5 is tested one-shot through md5Digest and through the md5Init, md5Update,
 * md5Final sequence, including that md5Final zeroes the whole context and that a digest may be
 * written over its own input. RC4 is tested through rc4Transform, which schedules a key and
 * processes data in one call. It is also tested through rc4KeySchedule followed by rc4Step or
 * rc4Process on a shared Rc4State, whose i and j fields are read directly.
 */
#include "security/md5.h"
#include "security/rc4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vellora {
namespace {

// Lower-case hex of count bytes, two digits per byte, so digests and key streams compare as
// readable strings.
std::string hex(const std::uint8_t* data, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t k = 0; k < count; ++k) {
    out += digits[data[k] >> 4];
    out += digits[data[k] & 15];
  }
  return out;
}

// Copies the characters as bytes, without a terminating NUL.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// One-shot digest of the text's bytes, returned as 32 hex digits.
std::string md5Hex(const std::string& text) {
  std::uint8_t digest[kMd5DigestLength];
  md5Digest(text.data(), text.size(), digest);
  return hex(digest, sizeof digest);
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The quoted input is printed on failure, so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(md5Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md5, PaddingBoundaries) {
  // Lengths around the 56- and 64-byte padding edges, checked against
  // digests computed by an independent implementation (Python hashlib).
  struct Case {
    std::size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"}, {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"}, {65, "c743a45e0d2e6a95cb859adae0248435"},
  };
  // Length 55 is the longest input whose padding byte and 8-byte length still fit one 64-byte
  // block; 56 needs a second block.
  for (const Case& c : cases) EXPECT_EQ(md5Hex(std::string(c.length, 'a')), c.digest) << c.length;
}

TEST(Md5, IncrementalUpdateInOddPiecesEqualsOneShot) {
  // 10007 = 156 * 64 + 23, so the data ends in a partial block.
  std::vector<std::uint8_t> data(10007);
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k * 131 + (k >> 7));
  std::uint8_t expected[kMd5DigestLength];
  md5Digest(data.data(), data.size(), expected);

  // Each starting size begins a separate pass. The sizes straddle the 64-byte block, so buffered
  // bytes and whole blocks mix.
  for (std::size_t piece : {1u, 3u, 7u, 63u, 65u, 127u, 1000u}) {
    Md5Context context;
    md5Init(context);
    std::size_t at = 0;
    while (at < data.size()) {
      std::size_t n = std::min(piece, data.size() - at);
      md5Update(context, data.data() + at, n);
      at += n;
      // Starting from 1 the sizes go 1, 4, 13, 40, 121, 153, and they always stay between 1 and
      // 211.
      piece = piece * 3 % 211 + 1;  // vary the piece size along the way
    }
    std::uint8_t digest[kMd5DigestLength];
    md5Final(context, digest);
    EXPECT_EQ(hex(digest, 16), hex(expected, 16));
  }
}

TEST(Md5, FinalWipesTheContext) {
  Md5Context context;
  md5Init(context);
  md5Update(context, "secret password", 15);
  std::uint8_t digest[kMd5DigestLength];
  md5Final(context, digest);
  Md5Context zero;
  std::memset(&zero, 0, sizeof zero);
  // Every byte of the context must be zero, not only the ones that held the running digest.
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Md5, DigestMayOverlapItsInput) {
  // Rehashing a digest in place, as the 128-bit key derivation does 50 times.
  std::uint8_t buffer[kMd5DigestLength];
  md5Digest("abc", 3, buffer);
  std::uint8_t copy[kMd5DigestLength];
  std::memcpy(copy, buffer, sizeof copy);
  // Input and output are the same 16 bytes; the result must match hashing a separate copy.
  md5Digest(buffer, sizeof buffer, buffer);
  std::uint8_t expected[kMd5DigestLength];
  md5Digest(copy, sizeof copy, expected);
  EXPECT_EQ(hex(buffer, 16), hex(expected, 16));

  // Output over the first bytes of a longer input.
  std::string text = "The quick brown fox jumps over the lazy dog";
  std::vector<std::uint8_t> data = bytes(text);
  // The 16-byte digest overwrites the first bytes of the 43-byte input while it is still being
  // read.
  md5Digest(data.data(), data.size(), data.data());
  EXPECT_EQ(hex(data.data(), 16), "9e107d9d372bb6826bd81d3542a419d6");
}

// rc4Transform must succeed for these non-empty keys; the output comes back as hex.
std::string rc4Hex(const std::string& key, const std::string& plain) {
  std::vector<std::uint8_t> out(plain.size());
  EXPECT_TRUE(rc4Transform(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(),
                           reinterpret_cast<const std::uint8_t*>(plain.data()), out.data(), out.size()));
  return hex(out.data(), out.size());
}

TEST(Rc4, PublishedTextVectors) {
  EXPECT_EQ(rc4Hex("Key", "Plaintext"), "bbf316e8d940af0ad3");
  EXPECT_EQ(rc4Hex("Wiki", "pedia"), "1021bf0420");
  EXPECT_EQ(rc4Hex("Secret", "Attack at dawn"), "4543cb48deea40ac797757fb1333");
}

TEST(Rc4, Rfc6229KeyStreams) {
  struct Row {
    std::size_t offset;
    const char* stream;
  };
  struct KeyCase {
    std::vector<std::uint8_t> key;
    std::vector<Row> rows;
  };
  const KeyCase cases[] = {
      {{0x01, 0x02, 0x03, 0x04, 0x05},
       {{0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {496, "42b7d0cdd918a8a33dd51781c81f4041"},
        {512, "6459844432a7da923cfb3eb4980661f6"},
        {4080, "068326a2118416d21f9d04b2cd1ca050"}}},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10},
       {{0, "9ac7cc9a609d1ef7b2932899cde41b97"}, {16, "5248c4959014126a6e8a84f11d1a9e1c"}}},
  };
  for (const KeyCase& c : cases) {
    // Transforming zero bytes yields the raw key stream, so each row compares key-stream bytes.
    // 4096 bytes cover the last row at 4080.
    std::vector<std::uint8_t> stream(4096, 0);
    ASSERT_TRUE(rc4Transform(c.key.data(), c.key.size(), stream.data(), stream.data(), stream.size()));
    for (const Row& row : c.rows)
      EXPECT_EQ(hex(stream.data() + row.offset, 16), row.stream)
          << "key length " << c.key.size() << " offset " << row.offset;
  }
}

TEST(Rc4, StepByStepEqualsBulkProcessing) {
  // The byte-at-a-time step and the unrolled bulk loop must agree, also
  // when the bulk calls start at odd positions of the running state.
  const std::uint8_t key[] = {0x13, 0x37, 0xca, 0xfe, 0x42};
  std::vector<std::uint8_t> data(1001);
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k);

  // Both states are scheduled from the same key; one advances a byte at a time, the other in
  // pieces.
  Rc4State one;
  ASSERT_TRUE(rc4KeySchedule(one, key, sizeof key));
  std::vector<std::uint8_t> expected(data.size());
  for (std::size_t k = 0; k < data.size(); ++k) expected[k] = rc4Step(one, data[k]);

  Rc4State bulk;
  ASSERT_TRUE(rc4KeySchedule(bulk, key, sizeof key));
  std::vector<std::uint8_t> got(data.size());
  std::size_t at = 0;
  // Sizes run 1, 3, 5, 7, 9, 11, 13, 2, 4, ... 14, then repeat from 3, so the bulk calls start at
  // many positions.
  for (std::size_t piece = 1; at < data.size(); piece = piece % 13 + 2) {
    std::size_t n = std::min(piece, data.size() - at);
    rc4Process(bulk, data.data() + at, got.data() + at, n);
    at += n;
  }
  EXPECT_EQ(got, expected);
  // Beyond the output, the two whole states, i and j included, must end identical.
  EXPECT_EQ(std::memcmp(&one, &bulk, sizeof one), 0);
}

TEST(Rc4, TransformTwiceIsIdentityAndInPlaceWorks) {
  std::vector<std::uint8_t> original(5000);
  for (std::size_t k = 0; k < original.size(); ++k) original[k] = std::uint8_t(k * 7 + 3);
  for (std::size_t keyLength : {1u, 5u, 16u, 256u}) {
    std::vector<std::uint8_t> key(keyLength);
    for (std::size_t k = 0; k < keyLength; ++k) key[k] = std::uint8_t(k * 29 + 11);
    std::vector<std::uint8_t> separate(original.size());
    ASSERT_TRUE(rc4Transform(key.data(), keyLength, original.data(), separate.data(), original.size()));
    // Makes sure the transform changed something, since a no-op would pass the round-trip check.
    EXPECT_NE(separate, original);

    std::vector<std::uint8_t> buffer = original;
    // Same source and destination; the result must equal the separate-buffer one.
    ASSERT_TRUE(rc4Transform(key.data(), keyLength, buffer.data(), buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, separate) << "in place differs, key length " << keyLength;
    // The key stream depends only on the key and is xored in, so a second pass restores the
    // original.
    ASSERT_TRUE(rc4Transform(key.data(), keyLength, buffer.data(), buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, original) << "key length " << keyLength;
  }
}

TEST(Rc4, FiveByteKeyIsUsedCyclically) {
  const std::uint8_t key[5] = {0xde, 0xad, 0xbe, 0xef, 0x01};
  std::uint8_t repeated[256];
  // A 256-byte key repeating the five bytes.
  for (int k = 0; k < 256; ++k) repeated[k] = key[k % 5];
  Rc4State shortKey, longKey, twiceKey;
  ASSERT_TRUE(rc4KeySchedule(shortKey, key, 5));
  ASSERT_TRUE(rc4KeySchedule(longKey, repeated, 256));
  // Ten bytes is the key given twice.
  ASSERT_TRUE(rc4KeySchedule(twiceKey, repeated, 10));
  // Identical states for 5, 10 and 256 bytes of the same cycle show that scheduling reads the key
  // cyclically.
  EXPECT_EQ(std::memcmp(&shortKey, &longKey, sizeof shortKey), 0);
  EXPECT_EQ(std::memcmp(&shortKey, &twiceKey, sizeof shortKey), 0);
  // Scheduling leaves both indices at 0.
  EXPECT_EQ(shortKey.i, 0);
  EXPECT_EQ(shortKey.j, 0);

  // A key that differs only beyond its fifth byte is a different key.
  std::uint8_t six[6] = {0xde, 0xad, 0xbe, 0xef, 0x01, 0x00};
  Rc4State sixKey;
  ASSERT_TRUE(rc4KeySchedule(sixKey, six, 6));
  // Six bytes cycle with period 6, so the schedule differs even though the first five bytes match.
  EXPECT_NE(std::memcmp(&shortKey, &sixKey, sizeof shortKey), 0);
}

TEST(Rc4, EmptyKeyIsRefused) {
  Rc4State state;
  std::uint8_t key = 1;
  // A zero-length key is rejected rather than used.
  EXPECT_FALSE(rc4KeySchedule(state, &key, 0));
  std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_FALSE(rc4Transform(&key, 0, data, data, sizeof data));
  // On refusal the data is left untouched.
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[3], 4);
}

}  // namespace
}  // namespace vellora
