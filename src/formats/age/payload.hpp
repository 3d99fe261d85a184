// The encrypted payload of an age file (STREAM): chunks of 64 KiB, each sealed with ChaCha20-Poly1305
// under the payload key and a nonce of the chunk's number and a flag that marks the final chunk. The
// final chunk may be full; only an empty payload has an empty final chunk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/io.hpp"
#include "base/result.hpp"
#include "formats/age/buffered_input.hpp"
#include "formats/age/header.hpp"
#include "formats/crypto/crypto.hpp"

namespace custodex::age {

inline constexpr std::size_t kChunkSize = 64 * 1024;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + crypto::kTagSize;
// Chunks travel to and from the underlying stream in blocks of this many (about 1 MiB).
inline constexpr std::size_t kChunksPerBlock = 16;

// Written right after the header; it makes the payload key unique to the file.
using payloadNonce = std::array<std::uint8_t, 16>;

Result<crypto::Key> payloadKey(const fileKey& key, const payloadNonce& nonce);

class payloadWriter {
 public:
  payloadWriter(Writer& out, const crypto::Key& key);

  Result<> write(ByteView bytes);
  // Seals the final chunk and writes what is still buffered. Nothing may be written afterwards.
  Result<> close();

 private:
  Result<> writeChunks(ByteView bytes);
  Result<> seal(ByteView plaintext, bool last);
  Result<> flush();

  Writer* out_;
  crypto::ChaCha20Poly1305 aead_;
  Bytes block_;                  // sealed chunks, then the plaintext of the open chunk
  std::size_t sealedBytes_ = 0;  // sealed chunks at the start of block_
  std::size_t pending_ = 0;      // plaintext of the open chunk, right after them
  std::uint64_t counter_ = 0;
  std::optional<Error> failed_;  // a failed stream stays failed
  bool closed_ = false;
};

class payloadReader {
 public:
  // input is positioned at the first chunk.
  payloadReader(bufferedInput input, const crypto::Key& key);

  // Authenticated plaintext only. An error is reported after the plaintext authenticated before it.
  Result<std::size_t> read(MutableByteView buffer);

 private:
  Result<std::size_t> openNextChunk(MutableByteView dest);

  bufferedInput input_;
  crypto::ChaCha20Poly1305 aead_;
  Bytes chunk_;  // plaintext of one chunk, for reads smaller than a chunk
  std::size_t chunkStart_ = 0;
  std::size_t chunkEnd_ = 0;
  std::uint64_t counter_ = 0;
  bool done_ = false;  // the final chunk is read and nothing follows it
  std::optional<Error> failed_;
};

}  // namespace custodex::age
