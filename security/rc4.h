// RC4 stream cipher, our own implementation of the published algorithm.
//
// RC4 is a broken cipher; it is here only for PDF compatibility (the
// standard security handler) and to scramble stored passwords.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellora {

struct Rc4State {
  std::uint8_t s[256];  // the permutation
  std::uint8_t i;
  std::uint8_t j;
};

// The standard key schedule, cycling through the key (index modulo
// keyLength); i and j are 0 afterwards. Returns false, with the state set to
// the identity permutation, when keyLength is 0.
bool rc4KeySchedule(Rc4State& state, const std::uint8_t* key, std::size_t keyLength);

// One generator step: the next key-stream byte XOR `input`.
inline std::uint8_t rc4Step(Rc4State& state, std::uint8_t input) {
  state.i = std::uint8_t(state.i + 1);
  std::uint8_t si = state.s[state.i];
  state.j = std::uint8_t(state.j + si);
  std::uint8_t sj = state.s[state.j];
  state.s[state.i] = sj;
  state.s[state.j] = si;
  return std::uint8_t(input ^ state.s[std::uint8_t(si + sj)]);
}

// `count` steps with the running state; `input` and `output` may be the same buffer.
void rc4Process(Rc4State& state, const std::uint8_t* input, std::uint8_t* output, std::size_t count);

// A fresh key schedule from `key`, then `count` steps over `input` into
// `output` (which may be the same buffer). Encryption and decryption are
// the same transform. Returns false when keyLength is 0 (output untouched).
bool rc4Transform(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* input,
                  std::uint8_t* output, std::size_t count);

}  // namespace vellora
