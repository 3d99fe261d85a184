/*
 * Reads a file on its own thread, which hashes each filled block before queueing it for read() to
 * copy out. Block indexes travel from free_ to full_ to current_ and back to free_, under mutex_,
 * and changed_ wakes both sides. finish() drains what is left and joins the thread before taking
 * the digest, so it belongs after the last read().
 */
#include "package/read_ahead_digest.hpp"

#include <algorithm>
#include <cstring>

#include "base/bytes.hpp"

namespace custodex {

namespace {

constexpr std::int64_t kSmallestBlock = 65'536;

std::size_t blockSizeFor(std::int64_t expectedSize) {
  // A size of 0 gives 65,536 bytes and one of 10 MiB gives 4 MiB, before rounding up to
  // kDeviceAlignment.
  const auto size = static_cast<std::size_t>(
      std::clamp<std::int64_t>(expectedSize, kSmallestBlock, static_cast<std::int64_t>(readAheadDigest::kBlock)));
  return (size + kDeviceAlignment - 1) / kDeviceAlignment * kDeviceAlignment;
}

}  // namespace

readAheadDigest::readAheadDigest(fileHandle& file, std::int64_t expectedSize)
    : file_(file), blockSize_(blockSizeFor(expectedSize)), blocks_(makeDeviceBlocks(kBlocks, blockSize_)) {
  for (std::size_t i = 0; i < kBlocks; ++i) free_.push_back(i);
  // The thread starts last: it uses the members at once, and free_ was filled above without the
  // lock.
  reader_ = std::thread([this] { readAll(); });
}

readAheadDigest::~readAheadDigest() { stop(); }

void readAheadDigest::stop() {
  {
    // Setting the flag under the lock keeps the reading thread from missing the wake-up between
    // testing its condition and going to sleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void readAheadDigest::readAll() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !free_.empty(); });
      if (stopping_) return;
      index = free_.front();
      free_.pop_front();
    }
    // Runs without the lock, so the consumer can copy meanwhile; the index is in neither queue, so
    // the block belongs to this thread alone.
    const Result<std::size_t> n = fill(blocks_[index].get());
    if (n && *n > 0) {
      digest_.update(ByteView(blocks_[index].get(), *n));
      bytes_ += static_cast<std::int64_t>(*n);
    }
    {
      const std::lock_guard lock(mutex_);
      if (!n) {
        error_ = n.error();
        ended_ = true;
      } else if (*n == 0) {
        free_.push_back(index);
        ended_ = true;
      } else {
        full_.push_back({.Index = index, .Size = *n});
      }
    }
    changed_.notify_all();
    if (!n || *n == 0) return;
  }
}

Result<std::size_t> readAheadDigest::fill(std::uint8_t* block) {
  std::size_t filled = 0;
  while (filled < blockSize_) {
    const std::size_t n = TRY(file_.read(MutableByteView(block + filled, blockSize_ - filled)));
    if (n == 0) break;
    filled += n;
    // A read cut short before the end (a failing spot of the device, a signal) leaves the position
    // unaligned; the rest goes through the cache, so that the next read tells what really happened.
    if (filled % kDeviceAlignment != 0) file_.useCache();
  }
  return filled;
}

void readAheadDigest::releaseCurrent(std::unique_lock<std::mutex>& lock) {
  if (!current_) return;
  free_.push_back(current_->Index);
  current_.reset();
  offset_ = 0;
  // The state may change while the lock is open, so callers test their conditions again
  // afterwards.
  lock.unlock();
  changed_.notify_all();
  lock.lock();
}

Result<std::size_t> readAheadDigest::read(MutableByteView buffer) {
  if (buffer.empty()) return 0;
  std::unique_lock lock(mutex_);
  if (current_ && offset_ == current_->Size) releaseCurrent(lock);
  if (!current_) {
    changed_.wait(lock, [&] { return !full_.empty() || ended_; });
    // Queued blocks go out before the error, which keeps it at its place in the file.
    if (full_.empty()) {
      if (error_) return *error_;
      return 0;
    }
    current_ = full_.front();
    full_.pop_front();
  }
  // The current block is the consumer's alone: the reading thread never touches a block in use.
  const std::size_t n = std::min(buffer.size(), current_->Size - offset_);
  const std::uint8_t* from = blocks_[current_->Index].get() + offset_;
  lock.unlock();
  std::memcpy(buffer.data(), from, n);
  lock.lock();
  offset_ += n;
  return n;
}

Result<fileDigest> readAheadDigest::finish(const Context& ctx) {
  std::unique_lock lock(mutex_);
  releaseCurrent(lock);
  for (;;) {
    changed_.wait(lock, [&] { return !full_.empty() || ended_; });
    if (full_.empty()) break;
    // The thread is still running on this return; the destructor stops and joins it.
    if (Result<> live = ctx.err(); !live) return live.error();
    free_.push_back(full_.front().Index);
    full_.pop_front();
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
  if (error_) return *error_;
  lock.unlock();
  if (reader_.joinable()) reader_.join();
  return fileDigest{.Sha256 = hexEncode(digest_.finish()), .Bytes = bytes_};
}

}  // namespace custodex
