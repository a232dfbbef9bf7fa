// Throughput of our MD5 and RC4 on buffers of 1 MiB and 64 MiB.
#include "security/md5.h"
#include "security/rc4.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Fills the buffer from a linear congruential sequence seeded with 12345, so every run and every
// benchmark sees the same bytes. Each byte takes bits 16 to 23 of the state, because the lowest
// bits of such a sequence repeat with short periods.
std::vector<std::uint8_t> makeBuffer(std::size_t size) {
  std::vector<std::uint8_t> buffer(size);
  std::uint32_t x = 12345;
  for (auto& b : buffer) {
    x = x * 1103515245u + 12345u;
    b = std::uint8_t(x >> 16);
  }
  return buffer;
}

void BM_Md5(benchmark::State& state) {
  std::vector<std::uint8_t> buffer = makeBuffer(std::size_t(state.range(0)));
  std::uint8_t digest[vellora::kMd5DigestLength];
  for (auto _ : state) {
    vellora::md5Digest(buffer.data(), buffer.size(), digest);
    // DoNotOptimize makes the digest count as used, so the compiler cannot drop the md5Digest call
    // as dead work.
    benchmark::DoNotOptimize(digest);
  }
  // The bytes reported are iterations times the buffer size. For example, 10 iterations over 1 MiB
  // report 10 MiB, which the library turns into a bytes-per-second rate.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

void BM_Rc4(benchmark::State& state) {
  std::vector<std::uint8_t> buffer = makeBuffer(std::size_t(state.range(0)));
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (auto _ : state) {
    // Input and output are the same buffer, so each iteration transforms the previous iteration's
    // output. ClobberMemory makes those writes count as observed.
    vellora::rc4Transform(key, sizeof key, buffer.data(), buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// One byte at a time through the step function, for comparison with the bulk loop.
void BM_Rc4Step(benchmark::State& state) {
  std::vector<std::uint8_t> buffer = makeBuffer(std::size_t(state.range(0)));
  const std::uint8_t key[5] = {1, 2, 3, 4, 5};
  for (auto _ : state) {
    // A fresh state is made on each iteration, so the key schedule is timed along with the byte
    // loop.
    vellora::Rc4State rc4;
    vellora::rc4KeySchedule(rc4, key, sizeof key);
    for (auto& b : buffer) b = vellora::rc4Step(rc4, b);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}

// 1 << 20 is 1048576. 64 * kMiB is 67108864, computed in int64_t, so it does not overflow.
constexpr std::int64_t kMiB = 1 << 20;

}  // namespace

BENCHMARK(BM_Md5)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4Step)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
