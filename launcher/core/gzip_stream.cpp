/*
 * Inflates a gzip archive from memory on demand. read feeds zlib and the other methods are loops
 * over it, so they share one position that only moves forward. The compressed bytes are not copied
 * and must outlive the stream. A failed zlib setup shows up at the first read, since the
 * constructor only records it.
 */
#include "core/gzip_stream.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace custodex::launcher {

namespace {
// zlib counts input in unsigned int; larger archives are fed in slices.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;
// 15 window bits, plus 16: expect a gzip header and trailer rather than a zlib one.
constexpr int kGzipWindowBits = 15 + 16;
// Bounds the scratch memory of skip and drain to 1 MiB, whatever the amount skipped.
constexpr std::size_t kSkipBlock = std::size_t{1} << 20;

Error zlibFailure(const z_stream& z, int code) {
  std::string text = "runtime archive: ";
  text += z.msg != nullptr ? z.msg : zError(code);
  return failure(std::move(text));
}
}  // namespace

gzipStream::gzipStream(std::span<const std::byte> compressed) : rest_(compressed) {
  initialised_ = inflateInit2(&z_, kGzipWindowBits) == Z_OK;
}

gzipStream::~gzipStream() {
  if (initialised_) inflateEnd(&z_);
}

Result<std::size_t> gzipStream::read(std::span<std::byte> out) {
  if (!initialised_) return failure("runtime archive: zlib could not be initialised");
  if (ended_ || out.empty()) return std::size_t{0};
  z_.next_out = reinterpret_cast<Bytef*>(out.data());
  z_.avail_out = static_cast<uInt>(std::min(out.size(), kMaxSlice));
  const uInt wanted = z_.avail_out;
  // Runs until inflate has produced at least one byte, so a call may return less than asked;
  // readExactly makes up the rest.
  while (z_.avail_out == wanted) {
    if (z_.avail_in == 0 && !rest_.empty()) {
      const std::size_t slice = std::min(rest_.size(), kMaxSlice);
      z_.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(rest_.data()));
      z_.avail_in = static_cast<uInt>(slice);
      rest_ = rest_.subspan(slice);
    }
    const int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    // Input has run out without an end marker, so the archive is cut short. Z_BUF_ERROR with more
    // in rest_ is no failure: the next round feeds the next slice.
    if (rc == Z_BUF_ERROR && z_.avail_in == 0 && rest_.empty())
      return failure("runtime archive: unexpected end of compressed data");
    if (rc != Z_OK && rc != Z_BUF_ERROR) return zlibFailure(z_, rc);
  }
  return static_cast<std::size_t>(wanted - z_.avail_out);
}

Result<> gzipStream::readExactly(std::span<std::byte> out) {
  while (!out.empty()) {
    const std::size_t n = TRY(read(out));
    // `out` is not empty here, so 0 can only mean that the stream has ended.
    if (n == 0) return failure("runtime archive: unexpected end of archive");
    out = out.subspan(n);
  }
  return {};
}

Result<> gzipStream::skip(std::uint64_t count) {
  if (count == 0) return {};
  std::vector<std::byte> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, kSkipBlock)));
  while (count > 0) {
    // Skipping 2.5 MiB takes steps of 1, 1 and 0.5 MiB.
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
    TRY(readExactly(std::span(block).first(step)));
    count -= step;
  }
  return {};
}

Result<> gzipStream::drain() {
  std::vector<std::byte> block(kSkipBlock);
  while (TRY(read(block)) != 0) {
  }
  return {};
}

}  // namespace custodex::launcher
