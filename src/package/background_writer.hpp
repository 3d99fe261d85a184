// A file written, and hashed as it is written, on threads of its own (one hashes, one waits for the
// device): the caller's own work (reading, hashing and encrypting the sources) and the package's
// digest and writes share two cores. The caller's bytes are copied into a few large blocks; it
// waits only while all of them are still being written. Where the file system allows it the blocks go straight to the
// device, past the system's cache: nothing is copied twice, and the final flush finds no backlog.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "base/error.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "formats/crypto/crypto.hpp"
#include "package/device_blocks.hpp"
#include "platform/file.hpp"

namespace custodex {

class backgroundFileWriter final : public Writer {
 public:
  static constexpr std::size_t kBlock = std::size_t{4} << 20;
  static constexpr std::size_t kBlocks = 4;

  // The file, positioned at its start, belongs to the writing thread until finish() or the
  // destructor.
  explicit backgroundFileWriter(fileHandle& file);
  ~backgroundFileWriter() override;
  backgroundFileWriter(const backgroundFileWriter&) = delete;
  backgroundFileWriter& operator=(const backgroundFileWriter&) = delete;

  // Takes the bytes; a write of the thread that failed fails this and every later call.
  Result<> write(ByteView bytes) override;
  // Writes what is left and waits for every write; then the digest text of all bytes written.
  Result<std::string> finish();

 private:
  struct filled {
    std::size_t Index = 0;
    std::size_t Size = 0;
  };

  void hashAll();
  // Writes one block at the end of what is written so far.
  Result<> writeBlock(ByteView bytes);
  void writeAll();
  void join();
  // Hands the block being filled to the writing thread.
  Result<> handOver(std::unique_lock<std::mutex>& lock);

  fileHandle& file_;
  bool direct_ = false;        // writes bypass the cache
  std::int64_t position_ = 0;  // bytes written so far: the writing thread's
  std::vector<deviceBlock> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;
  std::deque<filled> full_;             // filled, to be hashed
  std::deque<filled> hashed_;           // hashed, to be written
  std::optional<std::size_t> current_;  // the block being filled, the caller's alone
  std::size_t used_ = 0;
  bool closing_ = false;      // no more blocks will come
  bool abandoned_ = false;    // nothing more is written: the caller gave up
  bool hashingDone_ = false;  // the hashing thread has ended
  bool done_ = false;         // the writing thread has ended
  std::optional<Error> error_;
  crypto::Sha256 digest_;  // the hashing thread's until it has ended
  std::thread hasher_;
  std::thread writer_;
};

}  // namespace custodex
