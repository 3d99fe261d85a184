/*
 * Moves a fixed set of blocks round a ring by index: from free_ to the caller's current_, then
 * through full_ to the hashing thread, through hashed_ to the writing thread, and back to free_.
 * One mutex guards the queues and flags, and one condition variable announces every change.
 * Shutdown follows the same path: closing_ ends the hashing thread, whose hashingDone_ ends the
 * writing thread. Nothing may be written after finish(), since no thread is left to take the
 * blocks.
 */
#include "package/background_writer.hpp"

#include <algorithm>
#include <cstring>

namespace custodex {

backgroundFileWriter::backgroundFileWriter(fileHandle& file)
    : file_(file), direct_(file.bypassCache()), blocks_(makeDeviceBlocks(kBlocks, kBlock)) {
  // The threads start last, once the queues and blocks they use are ready.
  for (std::size_t i = 0; i < kBlocks; ++i) free_.push_back(i);
  hasher_ = std::thread([this] { hashAll(); });
  writer_ = std::thread([this] { writeAll(); });
}

backgroundFileWriter::~backgroundFileWriter() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    // Whatever was not written by now is abandoned: the caller failed before finish().
    abandoned_ = true;
    full_.clear();
    hashed_.clear();
  }
  changed_.notify_all();
  // A block already taken by a thread is still completed here, so file_ is not touched once the
  // destructor returns.
  join();
}

void backgroundFileWriter::join() {
  if (hasher_.joinable()) hasher_.join();
  if (writer_.joinable()) writer_.join();
}

void backgroundFileWriter::hashAll() {
  for (;;) {
    filled block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closing_ || error_ || !full_.empty(); });
      // closing_ alone does not end the loop: blocks still queued are hashed first.
      if (error_ || abandoned_ || full_.empty()) {
        hashingDone_ = true;
        changed_.notify_all();
        return;
      }
      block = full_.front();
      full_.pop_front();
    }
    // Runs without the lock, since a block taken off its queue belongs to this thread alone.
    digest_.update(ByteView(blocks_[block.Index].get(), block.Size));
    {
      const std::lock_guard lock(mutex_);
      if (abandoned_)
        free_.push_back(block.Index);
      else
        hashed_.push_back(block);
    }
    changed_.notify_all();
  }
}

void backgroundFileWriter::writeAll() {
  for (;;) {
    filled block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return hashingDone_ || !hashed_.empty(); });
      // An empty queue after the wait means that hashing has ended too, so no block can still
      // arrive.
      if (hashed_.empty()) {
        done_ = true;
        changed_.notify_all();
        return;
      }
      block = hashed_.front();
      hashed_.pop_front();
    }
    const Result<> written = writeBlock(ByteView(blocks_[block.Index].get(), block.Size));
    {
      const std::lock_guard lock(mutex_);
      free_.push_back(block.Index);
      if (!written) {
        error_ = written.error();
        full_.clear();
        hashed_.clear();
        done_ = true;
      }
    }
    changed_.notify_all();
    if (!written) return;
  }
}

Result<> backgroundFileWriter::writeBlock(ByteView bytes) {
  // Only the last block can be short; it goes through the cache, which takes any length.
  if (direct_ && bytes.size() % kDeviceAlignment != 0) {
    file_.useCache();
    direct_ = false;
  }
  if (direct_) {
    const Result<> written = file_.write(bytes);
    if (written) {
      position_ += static_cast<std::int64_t>(bytes.size());
      return {};
    }
    // A direct write refused or cut short (a full device, a size limit) leaves nothing a direct
    // write could go on from; the rest goes through the cache, whose write tells the real reason.
    file_.useCache();
    direct_ = false;
    const std::int64_t size = TRY(file_.size());
    // The file's size shows how much of the block arrived. With position_ at 8 MiB and a size of 9
    // MiB, 1 MiB of a 4 MiB block is there, and the other 3 MiB are written from offset 9 MiB.
    const std::int64_t done = size - position_;
    if (done < 0 || done > static_cast<std::int64_t>(bytes.size())) return written.error();
    TRY(file_.seek(size));
    position_ = size;
    bytes = bytes.subspan(static_cast<std::size_t>(done));
  }
  TRY(file_.write(bytes));
  position_ += static_cast<std::int64_t>(bytes.size());
  return {};
}

// Expects the lock held and returns with it held, but releases it in between to wake the threads.
// With no current block nothing is queued.
Result<> backgroundFileWriter::handOver(std::unique_lock<std::mutex>& lock) {
  if (current_ && used_ > 0)
    full_.push_back({.Index = *current_, .Size = used_});
  else if (current_)
    free_.push_back(*current_);
  current_.reset();
  used_ = 0;
  lock.unlock();
  changed_.notify_all();
  lock.lock();
  if (error_) return *error_;
  return {};
}

Result<> backgroundFileWriter::write(ByteView bytes) {
  while (!bytes.empty()) {
    std::unique_lock lock(mutex_);
    if (error_) return *error_;
    if (!current_) {
      // Waiting on done_ as well keeps the caller from blocking forever after a failed write has
      // ended the writing thread.
      changed_.wait(lock, [&] { return !free_.empty() || done_; });
      if (error_) return *error_;
      current_ = free_.front();
      free_.pop_front();
    }
    // A 10 MiB write fills two 4 MiB blocks and leaves 2 MiB in a third, which stays with the
    // caller until more bytes or finish() come.
    const std::size_t n = std::min(bytes.size(), kBlock - used_);
    std::uint8_t* to = blocks_[*current_].get() + used_;
    lock.unlock();
    std::memcpy(to, bytes.data(), n);
    lock.lock();
    used_ += n;
    bytes = bytes.subspan(n);
    if (used_ == kBlock) TRY(handOver(lock));
  }
  return {};
}

Result<std::string> backgroundFileWriter::finish() {
  {
    std::unique_lock lock(mutex_);
    TRY(handOver(lock));
    closing_ = true;
  }
  changed_.notify_all();
  join();
  // Both threads have been joined, so error_ and digest_ can be read without the lock.
  if (error_) return *error_;
  return hexEncode(digest_.finish());
}

}  // namespace custodex
