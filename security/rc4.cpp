#include "security/rc4.h"

#include "security/wipe.h"

#include <bit>
#include <cstring>

namespace vellora {

bool rc4KeySchedule(Rc4State& state, const std::uint8_t* key, std::size_t keyLength) {
  for (int k = 0; k < 256; ++k) state.s[k] = std::uint8_t(k);
  state.i = 0;
  state.j = 0;
  if (keyLength == 0 || key == nullptr) return false;
  std::uint8_t j = 0;
  std::size_t keyIndex = 0;
  for (int k = 0; k < 256; ++k) {
    std::uint8_t t = state.s[k];
    j = std::uint8_t(j + t + key[keyIndex]);
    state.s[k] = state.s[j];
    state.s[j] = t;
    if (++keyIndex == keyLength) keyIndex = 0;
  }
  return true;
}

void rc4Process(Rc4State& state, const std::uint8_t* input, std::uint8_t* output, std::size_t count) {
  // This loop bounds the encryption speed of whole files, so the indices
  // live in registers for the whole run (only the permutation is memory)
  // and eight key-stream bytes are combined into one 64-bit XOR. Each
  // output word is written after its input word is read, so in-place use
  // is safe.
  std::uint8_t* s = state.s;
  std::uint32_t i = state.i;
  std::uint32_t j = state.j;
  std::size_t n = 0;

#define VELLORA_RC4_STEP(shift)                           \
  {                                                       \
    i = (i + 1) & 0xff;                                   \
    std::uint32_t si = s[i];                              \
    j = (j + si) & 0xff;                                  \
    std::uint32_t sj = s[j];                              \
    s[i] = std::uint8_t(sj);                              \
    s[j] = std::uint8_t(si);                              \
    key |= std::uint64_t(s[(si + sj) & 0xff]) << (shift); \
  }

  if constexpr (std::endian::native == std::endian::little) {
    for (; n + 8 <= count; n += 8) {
      std::uint64_t key = 0;
      VELLORA_RC4_STEP(0)
      VELLORA_RC4_STEP(8)
      VELLORA_RC4_STEP(16)
      VELLORA_RC4_STEP(24)
      VELLORA_RC4_STEP(32)
      VELLORA_RC4_STEP(40)
      VELLORA_RC4_STEP(48)
      VELLORA_RC4_STEP(56)
      std::uint64_t word;
      std::memcpy(&word, input + n, sizeof word);
      word ^= key;
      std::memcpy(output + n, &word, sizeof word);
    }
  }
#undef VELLORA_RC4_STEP

  for (; n < count; ++n) {
    i = (i + 1) & 0xff;
    std::uint32_t si = s[i];
    j = (j + si) & 0xff;
    std::uint32_t sj = s[j];
    s[i] = std::uint8_t(sj);
    s[j] = std::uint8_t(si);
    output[n] = std::uint8_t(input[n] ^ s[(si + sj) & 0xff]);
  }
  state.i = std::uint8_t(i);
  state.j = std::uint8_t(j);
}

bool rc4Transform(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* input,
                  std::uint8_t* output, std::size_t count) {
  Rc4State state;
  bool ok = rc4KeySchedule(state, key, keyLength);
  if (ok) rc4Process(state, input, output, count);
  wipeMemory(&state, sizeof state);
  return ok;
}

}  // namespace vellora
