/*
 * Buffers output in fixed blocks, encrypts the marked ranges with each stream's running RC4 state,
 * and writes the blocks to the file strictly in the order they were filled. write and
 * writeEncrypted append to the current block. A full block goes to submitCurrent, which queues its
 * encrypted ranges on the workers and adds the block to inFlight_. writeFinished writes the oldest
 * finished blocks and returns them to free_, where takeBlock draws from. Only flush pushes the
 * last partial block out, so it must run before destruction.
 */
#include "security/encrypted_output.h"

#include "security/wipe.h"

#include <algorithm>
#include <cstring>

namespace vellora {
namespace {

// Each range lies inside one block, because writeEncrypted splits longer data at block boundaries.
constexpr std::size_t kBlockSize = 512 * 1024;
// Enough that two streams of several megabytes are in flight at once (one
// per worker), small beside anything a reader of the file needs.
constexpr std::size_t kWindowBytes = 8 * 1024 * 1024;
// This caps both workersFor and the constructor's count. For example, a 32 MiB file on 12 cores
// gets 8 workers, while a 10 MiB file gets none whatever the core count.
constexpr unsigned kMaxWorkers = 8;
// Below this the threads' start costs more than they save.
constexpr std::int64_t kThreadedFromBytes = 16 * 1024 * 1024;

}  // namespace

// Queued ranges share ownership of the stream, so this runs only when the caller and every range
// have let go.
EncryptedOutput::CipherStream::~CipherStream() {
  wipeMemory(key, sizeof key);
  wipeMemory(&state, sizeof state);
}

unsigned EncryptedOutput::workersFor(std::int64_t size) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (size < kThreadedFromBytes || cores < 2) return 0;
  return std::min(cores, kMaxWorkers);
}

EncryptedOutput::EncryptedOutput(std::FILE* file, unsigned workers)
    : file_(file), workers_(std::min(workers, kMaxWorkers)) {
  // Without workers one block is filled, encrypted and written at a time.
  const std::size_t count = workers_ == 0 ? 1 : kWindowBytes / kBlockSize;
  // With workers there are 16 blocks (8 MiB / 512 KiB). With none there is a single block, which
  // is written as soon as it is submitted because nothing in it is pending.
  for (std::size_t k = 0; k < count; ++k) {
    blocks_.push_back(std::make_unique<Block>());
    blocks_.back()->data.reset(new std::uint8_t[kBlockSize]);
    free_.push_back(blocks_.back().get());
  }
  queues_.resize(workers_);
  queuedBytes_.resize(workers_, 0);
  // Queues and counters are sized before any thread starts, since each thread takes a reference to
  // its own entry at once.
  for (unsigned k = 0; k < workers_; ++k) threads_.emplace_back([this, k] { workerLoop(k); });
}

EncryptedOutput::~EncryptedOutput() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    // Queued ranges are dropped, and each worker returns at its next wake-up, so blocks not yet
    // flushed are never encrypted or written.
    for (auto& queue : queues_) queue.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

EncryptedOutput::Stream EncryptedOutput::beginStream(const std::uint8_t* key, std::size_t keyLength) {
  auto stream = std::make_shared<CipherStream>();
  stream->keyLength = std::min(keyLength, sizeof stream->key);
  std::memcpy(stream->key, key, stream->keyLength);
  return stream;
}

void EncryptedOutput::takeBlock() {
  while (free_.empty()) writeFinished(true);
  current_ = free_.back();
  free_.pop_back();
  current_->used = 0;
  current_->ranges.clear();
}

void EncryptedOutput::write(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    if (current_ == nullptr) takeBlock();
    const std::size_t n = std::min(count, kBlockSize - current_->used);
    std::memcpy(current_->data.get() + current_->used, bytes, n);
    current_->used += n;
    appended_ += std::int64_t(n);
    bytes += n;
    count -= n;
    if (current_->used == kBlockSize) submitCurrent();
  }
}

void EncryptedOutput::writeEncrypted(const Stream& stream, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    if (current_ == nullptr) takeBlock();
    const std::size_t n = std::min(count, kBlockSize - current_->used);
    std::uint8_t* target = current_->data.get() + current_->used;
    if (workers_ == 0) {
      CipherStream& cipher = *stream;
      // The key schedule runs lazily on the stream's first bytes; without workers, that happens on
      // the caller's thread.
      if (!cipher.scheduled) {
        rc4KeySchedule(cipher.state, cipher.key, cipher.keyLength);
        cipher.scheduled = true;
      }
      rc4Process(cipher.state, data, target, n);
    } else {
      std::memcpy(target, data, n);
      std::vector<Range>& ranges = current_->ranges;
      // Pieces of one stream that follow each other are one range.
      if (!ranges.empty() && ranges.back().stream == stream &&
          ranges.back().offset + ranges.back().length == current_->used)
        ranges.back().length += n;
      else
        ranges.push_back(Range{current_, current_->used, n, stream});
    }
    current_->used += n;
    appended_ += std::int64_t(n);
    data += n;
    count -= n;
    if (current_->used == kBlockSize) submitCurrent();
  }
}

void EncryptedOutput::submitCurrent() {
  Block* block = current_;
  current_ = nullptr;
  if (!block->ranges.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block->pending = int(block->ranges.size());
      for (Range& range : block->ranges) {
        CipherStream& cipher = *range.stream;
        // A stream keeps the worker of its first range. Queues are FIFO and blocks are submitted
        // in file order, so the stream's bytes meet its key stream in file order. On a tie,
        // min_element picks the lowest index.
        if (cipher.worker < 0) {
          cipher.worker =
              int(std::min_element(queuedBytes_.begin(), queuedBytes_.end()) - queuedBytes_.begin());
        }
        queuedBytes_[std::size_t(cipher.worker)] += range.length;
        queues_[std::size_t(cipher.worker)].push_back(std::move(range));
      }
    }
    block->ranges.clear();
    work_.notify_all();
  }
  // Blocks with no encrypted range still go through inFlight_, so they never overtake an earlier
  // block that is still being encrypted. The loop then writes whatever is already finished,
  // without waiting.
  inFlight_.push_back(block);
  while (writeFinished(false)) {
  }
}

bool EncryptedOutput::writeFinished(bool wait) {
  if (inFlight_.empty()) return false;
  Block* block = inFlight_.front();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait)
      done_.wait(lock, [block] { return block->pending == 0; });
    else if (block->pending != 0)
      return false;
  }
  // After the first short fwrite nothing more is written. Blocks are still recycled so that
  // writing can go on, and flush reports the failure.
  if (!failed_ && block->used > 0 && std::fwrite(block->data.get(), 1, block->used, file_) != block->used)
    failed_ = true;
  inFlight_.pop_front();
  free_.push_back(block);
  return true;
}

bool EncryptedOutput::flush() {
  // A partly filled block is submitted too; then every in-flight block is awaited and written in
  // order.
  if (current_ != nullptr) submitCurrent();
  while (writeFinished(true)) {
  }
  return !failed_;
}

void EncryptedOutput::workerLoop(unsigned index) {
  std::deque<Range>& queue = queues_[index];
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue.empty(); });
    if (stop_) return;
    Range range = std::move(queue.front());
    queue.pop_front();
    // RC4 runs unlocked, because until pending is decremented only this worker touches the range's
    // bytes and the stream's state.
    lock.unlock();
    CipherStream& cipher = *range.stream;
    if (!cipher.scheduled) {
      rc4KeySchedule(cipher.state, cipher.key, cipher.keyLength);
      cipher.scheduled = true;
    }
    std::uint8_t* bytes = range.block->data.get() + range.offset;
    rc4Process(cipher.state, bytes, bytes, range.length);
    // This drops the range's hold on the stream before relocking, so the key can be wiped as soon
    // as nobody else holds it.
    range.stream.reset();
    lock.lock();
    queuedBytes_[index] -= range.length;
    // Only the decrement that reaches zero wakes the caller waiting in writeFinished.
    if (--range.block->pending == 0) done_.notify_all();
  }
}

}  // namespace vellora
