// A file read on a second thread ahead of its consumer, every byte hashed as it comes in: the digest
// of the whole file costs the consumer nothing, and the file is read once for both. Memory stays
// bounded: the reading thread waits while all of its few blocks are still unconsumed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "formats/crypto/crypto.hpp"
#include "package/device_blocks.hpp"
#include "package/file_hash.hpp"
#include "platform/file.hpp"

namespace custodex {

class readAheadDigest final : public Reader {
 public:
  static constexpr std::size_t kBlock = std::size_t{4} << 20;
  static constexpr std::size_t kBlocks = 3;

  // Starts reading file from its current position, which must be aligned for a file read from its
  // device. The file belongs to the reading thread until finish() or the destructor. The expected
  // size only keeps the blocks of a small file small.
  readAheadDigest(fileHandle& file, std::int64_t expectedSize);
  ~readAheadDigest() override;
  readAheadDigest(const readAheadDigest&) = delete;
  readAheadDigest& operator=(const readAheadDigest&) = delete;

  // The bytes in file order; a read error of the file is returned where it happened.
  Result<std::size_t> read(MutableByteView buffer) override;

  // Reads and hashes what the consumer left unread, stopping when ctx is cancelled; then the digest
  // of everything read and its length.
  Result<fileDigest> finish(const Context& ctx);

 private:
  struct filled {
    std::size_t Index = 0;
    std::size_t Size = 0;
  };

  void readAll();
  // Fills one block, short only at the end of the file, so that every read starts aligned.
  Result<std::size_t> fill(std::uint8_t* block);
  // Gives the block being consumed back to the reading thread.
  void releaseCurrent(std::unique_lock<std::mutex>& lock);
  void stop();

  fileHandle& file_;
  std::size_t blockSize_;
  std::vector<deviceBlock> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;
  std::deque<filled> full_;
  std::optional<filled> current_;
  std::size_t offset_ = 0;  // into the current block
  bool ended_ = false;      // the reading thread is done: end of file or an error
  bool stopping_ = false;
  std::optional<Error> error_;
  crypto::Sha256 digest_;  // the reading thread's until ended_
  std::int64_t bytes_ = 0;
  std::thread reader_;
};

}  // namespace custodex
