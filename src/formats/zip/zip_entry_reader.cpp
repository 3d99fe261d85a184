/*
 * Hands out one entry's bytes call by call, straight from the source when stored and through zlib
 * when deflated. Both paths pass their output through produced(), which checks it against the
 * declared size and adds it to the CRC-32, and both end in finish(), which compares the totals.
 * position_ and remainingIn_ move together, so reads stay within the entry's compressed bytes. An
 * error from either path is kept in broken_, and the stream is not resumed after it.
 */
#include "formats/zip/zip_entry_reader.hpp"

#include <algorithm>
#include <limits>

#include "formats/zip/zip_errors.hpp"

namespace custodex {
namespace {

constexpr std::int64_t kInputBlock = 1 << 20;
// zlib counts in unsigned int; larger buffers are served in parts.
constexpr std::size_t kMaxStep = 1u << 30;

}  // namespace

zipEntryReader::zipEntryReader(const zipSource& source, const zipEntry& entry)
    : source_(source), entry_(entry), position_(entry.DataOffset), remainingIn_(entry.CompressedSize) {}

zipEntryReader::~zipEntryReader() {
  // inflateEnd is due only after inflateInit2 has succeeded; a stored or never read entry has no
  // zlib state to free.
  if (inflating_) inflateEnd(&inflater_);
}

Result<std::size_t> zipEntryReader::read(MutableByteView buffer) {
  if (broken_) return *broken_;
  // An empty buffer also gets 0, before any proof, so only a 0 for a non-empty buffer means the
  // end was reached.
  if (finished_ || buffer.empty()) return std::size_t{0};
  buffer = buffer.first(std::min(buffer.size(), kMaxStep));
  Result<std::size_t> n = entry_.Method == kZipStored ? readStored(buffer) : readDeflated(buffer);
  if (!n) broken_ = n.error();
  return n;
}

Result<std::size_t> zipEntryReader::readStored(MutableByteView buffer) {
  if (remainingIn_ == 0) return finish();
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remainingIn_, buffer.size()));
  const std::size_t n = TRY(source_.readAt(buffer.first(want), position_));
  if (n != want) return zipDamaged(sprintf("údaje položky %q sú neúplné", entry_.Name));
  position_ += static_cast<std::int64_t>(n);
  remainingIn_ -= static_cast<std::int64_t>(n);
  return produced(buffer.first(n));
}

Result<> zipEntryReader::fillInput() {
  // Sized once, by the first fill: an entry with 300 compressed bytes gets 300, a large one gets
  // kInputBlock.
  if (input_.empty()) input_.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(remainingIn_, 1, kInputBlock)));
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(remainingIn_, input_.size()));
  const std::size_t n = TRY(source_.readAt(MutableByteView(input_).first(want), position_));
  if (n != want) return zipDamaged(sprintf("údaje položky %q sú neúplné", entry_.Name));
  position_ += static_cast<std::int64_t>(n);
  remainingIn_ -= static_cast<std::int64_t>(n);
  inflater_.next_in = input_.data();
  inflater_.avail_in = static_cast<uInt>(n);
  return {};
}

Result<std::size_t> zipEntryReader::readDeflated(MutableByteView buffer) {
  if (!inflating_) {
    // Raw deflate: a ZIP entry carries no zlib header or trailer.
    if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) return Error("Rozbaľovanie ZIP: zlib sa nepodarilo pripraviť");
    inflating_ = true;
  }
  while (!streamEnded_) {
    // Refilled only once zlib has used up the block, because fillInput() overwrites input_ from
    // its start.
    if (inflater_.avail_in == 0 && remainingIn_ > 0) TRY(fillInput());
    inflater_.next_out = buffer.data();
    inflater_.avail_out = static_cast<uInt>(buffer.size());
    const int status = inflate(&inflater_, Z_NO_FLUSH);
    const std::size_t n = buffer.size() - inflater_.avail_out;
    if (status == Z_STREAM_END) {
      streamEnded_ = true;
      // The stream must end exactly where the entry's compressed bytes do.
      if (inflater_.avail_in != 0 || remainingIn_ != 0)
        return zipDamaged(sprintf("komprimované údaje položky %q nesúhlasia s jej veľkosťou", entry_.Name));
    } else if (status == Z_BUF_ERROR && inflater_.avail_in == 0 && remainingIn_ == 0) {
      return zipDamaged(sprintf("komprimované údaje položky %q sú neúplné", entry_.Name));
    } else if (status != Z_OK) {
      // Also a stall with input and room left: no progress is possible.
      return zipDamaged(sprintf("neplatné komprimované údaje položky %q", entry_.Name));
    }
    // inflate can take input, such as a block header, without giving output; the loop then goes
    // on, since returning 0 would read as the end. Last bytes that arrive with the stream's end go
    // out here, and the next call goes to finish().
    if (n > 0) return produced(buffer.first(n));
  }
  return finish();
}

// Counts and checksums bytes about to be handed out; a byte beyond the declared size is never
// handed out.
Result<std::size_t> zipEntryReader::produced(MutableByteView bytes) {
  // With Size 10 and out_ 8, a block of 3 exceeds the 2 left and fails before it is counted.
  if (static_cast<std::int64_t>(bytes.size()) > entry_.Size - out_)
    return zipDamaged(sprintf("položka %q je väčšia, než uvádza archív", entry_.Name));
  out_ += static_cast<std::int64_t>(bytes.size());
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, bytes.data(), bytes.size()));
  return bytes.size();
}

Result<std::size_t> zipEntryReader::finish() {
  if (out_ != entry_.Size) return zipDamaged(sprintf("položka %q je menšia, než uvádza archív", entry_.Name));
  if (crc_ != entry_.Crc32) return zipDamaged(sprintf("kontrolný súčet CRC-32 položky %q nesúhlasí", entry_.Name));
  finished_ = true;
  return std::size_t{0};
}

}  // namespace custodex
