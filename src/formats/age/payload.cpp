#include "formats/age/payload.hpp"

#include <algorithm>
#include <cstring>

#include "base/format.hpp"
#include "formats/age/chunk_nonce.hpp"

namespace custodex::age {
namespace {

crypto::Key toKey(ByteView bytes) {
  crypto::Key key{};
  std::copy_n(bytes.begin(), key.size(), key.begin());
  return key;
}

}  // namespace

Result<crypto::Key> payloadKey(const fileKey& key, const payloadNonce& nonce) {
  const Bytes derived = TRY(crypto::hkdfSha256(key, nonce, asBytes("payload"), 32));
  return toKey(derived);
}

// ---- writing ----

payloadWriter::payloadWriter(Writer& out, const crypto::Key& key)
    : out_(&out), aead_(key), block_(kChunksPerBlock * kSealedChunkSize) {}

Result<> payloadWriter::write(ByteView bytes) {
  if (closed_) return Error("šifrovanie age: zápis po uzavretí");
  if (failed_) return *failed_;
  auto result = writeChunks(bytes);
  if (!result) failed_ = result.error();
  return result;
}

Result<> payloadWriter::writeChunks(ByteView bytes) {
  while (!bytes.empty()) {
    // A full chunk is sealed only when more data arrives: until then it may be the final one.
    if (pending_ == kChunkSize) TRY(seal(ByteView(block_).subspan(sealedBytes_, pending_), false));
    if (pending_ == 0 && bytes.size() > kChunkSize) {
      // A whole chunk that is certainly not the last: seal it straight from the caller's bytes.
      TRY(seal(bytes.first(kChunkSize), false));
      bytes = bytes.subspan(kChunkSize);
      continue;
    }
    const std::size_t n = std::min(kChunkSize - pending_, bytes.size());
    std::memcpy(block_.data() + sealedBytes_ + pending_, bytes.data(), n);
    pending_ += n;
    bytes = bytes.subspan(n);
  }
  return {};
}

Result<> payloadWriter::seal(ByteView plaintext, bool last) {
  // In place when the plaintext already sits in the block.
  const MutableByteView out = MutableByteView(block_).subspan(sealedBytes_, plaintext.size() + crypto::kTagSize);
  TRY(aead_.seal(chunkNonce(counter_, last), plaintext, {}, out));
  ++counter_;
  sealedBytes_ += out.size();
  pending_ = 0;
  if (sealedBytes_ == block_.size()) TRY(flush());
  return {};
}

Result<> payloadWriter::flush() {
  if (sealedBytes_ == 0) return {};
  TRY(out_->write(ByteView(block_).first(sealedBytes_)));
  sealedBytes_ = 0;
  return {};
}

Result<> payloadWriter::close() {
  if (closed_) return {};
  if (failed_) return *failed_;
  // Holds unless no byte was written at all: then the payload is one empty final chunk.
  auto result = seal(ByteView(block_).subspan(sealedBytes_, pending_), true);
  if (result) result = flush();
  if (!result) {
    failed_ = result.error();
    return result;
  }
  closed_ = true;
  return {};
}

// ---- reading ----

payloadReader::payloadReader(bufferedInput input, const crypto::Key& key)
    : input_(std::move(input)), aead_(key), chunk_(kChunkSize) {}

Result<std::size_t> payloadReader::read(MutableByteView buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    if (chunkStart_ < chunkEnd_) {
      const std::size_t n = std::min(chunkEnd_ - chunkStart_, buffer.size() - total);
      std::memcpy(buffer.data() + total, chunk_.data() + chunkStart_, n);
      chunkStart_ += n;
      total += n;
      continue;
    }
    if (failed_) {
      if (total > 0) break;
      return *failed_;
    }
    if (done_) break;
    // Large reads take the plaintext directly; small ones go through the chunk buffer.
    const bool direct = buffer.size() - total >= kChunkSize;
    auto opened = openNextChunk(direct ? buffer.subspan(total) : MutableByteView(chunk_));
    if (!opened) {
      failed_ = opened.error();
      continue;
    }
    if (direct) {
      total += *opened;
    } else {
      chunkStart_ = 0;
      chunkEnd_ = *opened;
    }
  }
  return total;
}

Result<std::size_t> payloadReader::openNextChunk(MutableByteView dest) {
  const MutableByteView ahead = TRY(input_.peek(kSealedChunkSize + 1));
  const bool moreFollows = ahead.size() > kSealedChunkSize;
  const ByteView sealed = ByteView(ahead).first(std::min(ahead.size(), kSealedChunkSize));
  if (sealed.empty()) return Error("šifrované údaje age: chýba posledný blok (súbor je skrátený)");
  if (sealed.size() < crypto::kTagSize) return Error("šifrované údaje age: skrátený blok");
  if (sealed.size() == crypto::kTagSize && counter_ > 0) return Error("šifrované údaje age: prázdny posledný blok");

  // A full chunk is final or not; the more likely reading is tried first. A short chunk is final.
  const bool full = sealed.size() == kSealedChunkSize;
  const bool firstGuess = !moreFollows;
  const MutableByteView plain = dest.first(sealed.size() - crypto::kTagSize);
  bool last = firstGuess;
  bool ok = aead_.open(chunkNonce(counter_, last), sealed, {}, plain).has_value();
  if (!ok && full) {
    last = !firstGuess;
    ok = aead_.open(chunkNonce(counter_, last), sealed, {}, plain).has_value();
  }
  if (!ok) return errorf("šifrované údaje age: blok %d neprešiel overením pravosti (súbor je poškodený)", counter_);
  input_.consume(sealed.size());
  ++counter_;

  if (last) {
    // The plaintext is authentic either way; what follows it decides how the stream ends.
    auto rest = input_.peek(1);
    if (!rest)
      failed_ = rest.error();
    else if (!rest->empty())
      failed_ = Error("šifrované údaje age: údaje za posledným blokom");
    else
      done_ = true;
  }
  return plain.size();
}

}  // namespace custodex::age
