// The output side of the encrypted-file writer: bytes in file order, some of
// them to be encrypted with a stream's RC4 key, written in order to the file,
// with the encryption done on worker threads.
//
// Design notes
//
// 1. The writer appends bytes into blocks of kBlockSize. A range of a block
//    that is to be encrypted names its stream; the bytes are copied in clear
//    and encrypted in place later.
// 2. A stream belongs to one worker from its first range on, so its ranges
//    are encrypted in file order with one running RC4 state, whatever the
//    number of workers: the bytes written never depend on it. A new stream
//    goes to the worker with the fewest bytes queued.
// 3. A block is handed over (submitted) when full, and written once every
//    range in it is encrypted. Blocks are written strictly in the order they
//    were filled, by the caller's thread, so the output is a plain sequential
//    write and may be any kind of file.
// 4. At most kWindowBytes of blocks exist; the caller waits for the oldest
//    to be written when all are in use. Memory does not grow with the file.
// 5. With no workers the caller encrypts each range as it is appended: the
//    same bytes, no threads (small files and one-core machines).
// 6. One mutex guards the work queues and the blocks' counts of ranges not
//    yet encrypted; a block's bytes belong to the caller until submitted,
//    then to the workers' ranges, then to the caller again once its count is
//    0. A stream's RC4 state is touched only by its worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "security/rc4.h"

namespace vellora {

class EncryptedOutput {
 public:
  // One stream's key and running state.
  struct CipherStream {
    std::uint8_t key[16] = {};
    std::size_t keyLength = 0;
    Rc4State state{};
    bool scheduled = false;  // the key schedule has run
    int worker = -1;         // the worker it belongs to, once it has one
    ~CipherStream();
  };
  using Stream = std::shared_ptr<CipherStream>;

  // `workers` threads encrypt; 0: the caller's thread encrypts as it writes.
  EncryptedOutput(std::FILE* file, unsigned workers);
  // Stops the workers; what was not flushed is not written.
  ~EncryptedOutput();
  EncryptedOutput(const EncryptedOutput&) = delete;
  EncryptedOutput& operator=(const EncryptedOutput&) = delete;

  // A stream encrypted with RC4 under `key` (copied, wiped when done).
  Stream beginStream(const std::uint8_t* key, std::size_t keyLength);

  void write(const void* data, std::size_t count);
  void write(std::string_view text) { write(text.data(), text.size()); }
  // Appends `count` bytes that go out encrypted with `stream`'s running key
  // stream (continuing where its previous bytes ended).
  void writeEncrypted(const Stream& stream, const std::uint8_t* data, std::size_t count);

  // Writes everything appended so far; false once any write failed.
  bool flush();

  // Bytes appended so far (the output offset of the next byte).
  std::int64_t offset() const { return appended_; }
  bool failed() const { return failed_; }

  // Worker threads for a file of `size` bytes on this machine: one per core,
  // none for small files or a single core.
  static unsigned workersFor(std::int64_t size);

 private:
  struct Block;
  struct Range {
    Block* block;
    std::size_t offset;
    std::size_t length;
    Stream stream;
  };
  struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t used = 0;
    int pending = 0;            // ranges not yet encrypted (guarded by mutex_)
    std::vector<Range> ranges;  // caller only, until submitted
  };

  void submitCurrent();
  // Writes finished blocks from the oldest on; with `wait`, waits for the
  // oldest to finish first. False when nothing is in flight.
  bool writeFinished(bool wait);
  void takeBlock();
  void workerLoop(unsigned index);

  std::FILE* file_;
  const unsigned workers_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Block*> free_;     // caller only
  std::deque<Block*> inFlight_;  // caller only: submitted, in file order
  Block* current_ = nullptr;     // caller only: being filled
  std::int64_t appended_ = 0;
  bool failed_ = false;

  std::mutex mutex_;
  std::condition_variable work_;  // a queue got a range, or stop
  std::condition_variable done_;  // a block's last range was encrypted
  std::vector<std::deque<Range>> queues_;
  std::vector<std::size_t> queuedBytes_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vellora
