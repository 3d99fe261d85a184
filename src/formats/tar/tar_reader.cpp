#include "formats/tar/tar_reader.hpp"

#include <algorithm>
#include <array>

#include "base/format.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_decode.hpp"

namespace custodex {
namespace {

using block = std::array<std::uint8_t, kTarBlockSize>;

// Extended headers of our own and of the tools hold a few short records; anything larger is not a
// header we could use and is not worth holding in memory.
constexpr std::int64_t kMaxPaxHeaderSize = 1 << 20;
constexpr std::size_t kSkipBufferSize = 1 << 20;

std::int64_t paddingOf(std::int64_t size) {
  const auto blockSize = static_cast<std::int64_t>(kTarBlockSize);
  return (blockSize - size % blockSize) % blockSize;
}

bool allZero(const block& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

// One whole block, or none when the stream ends exactly at a block boundary.
Result<std::optional<block>> readBlock(Reader& in) {
  block b;
  const std::size_t n = TRY(readFull(in, b));
  if (n == 0) return std::nullopt;
  if (n < b.size()) return errTarTruncated;
  return b;
}

// The second zero block of the end marker; the first one has just been read.
Result<> readEndMarker(Reader& in) {
  const std::optional<block> second = TRY(readBlock(in));
  if (!second) return errorf("%w: neúplná značka konca", errTarTruncated);
  if (!allZero(*second)) return Error("Poškodený archív TAR: za prázdnym blokom nasledujú údaje");
  return {};
}

}  // namespace

template <class T>
Result<T> tarReader::remember(Result<T> result) {
  if (!result) broken_ = result.error();
  return result;
}

Result<std::optional<tarEntry>> tarReader::next() {
  if (broken_) return *broken_;
  return remember(readEntry());
}

Result<std::size_t> tarReader::read(MutableByteView buffer) {
  if (broken_) return *broken_;
  return remember(readData(buffer));
}

Result<std::size_t> tarReader::readData(MutableByteView buffer) {
  if (remaining_ == 0 || buffer.empty()) return 0;
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(buffer.size())));
  const std::size_t n = TRY(in_.read(buffer.first(want)));
  if (n == 0) return errTarTruncated;
  remaining_ -= static_cast<std::int64_t>(n);
  return n;
}

Result<> tarReader::skip(std::int64_t count) {
  if (count > 0 && scratch_.empty()) scratch_.resize(kSkipBufferSize);
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(scratch_.size())));
    const std::size_t n = TRY(in_.read(MutableByteView(scratch_).first(want)));
    if (n == 0) return errTarTruncated;
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

Result<std::optional<tarEntry>> tarReader::readEntry() {
  if (ended_) return std::nullopt;
  TRY(skip(remaining_ + padding_));
  remaining_ = padding_ = 0;

  std::optional<std::vector<paxRecord>> pax;  // from an "x" header, for the entry after it
  for (;;) {
    const std::optional<block> header = TRY(readBlock(in_));
    if (!header) return errorf("%w: chýba značka konca", errTarTruncated);
    if (allZero(*header)) {
      TRY(readEndMarker(in_));
      if (pax) return Error("Poškodená rozšírená hlavička pax: chýba položka, ku ktorej patrí");
      ended_ = true;
      return std::nullopt;
    }
    tarEntry entry = TRY(decodeTarBlock(*header, pax ? std::span<const paxRecord>(*pax) : std::span<const paxRecord>()));
    if (entry.Typeflag != 'x') {
      remaining_ = entry.Header.Size;
      padding_ = paddingOf(entry.Header.Size);
      return entry;
    }
    if (pax) return Error("Poškodená rozšírená hlavička pax: nasleduje ďalšia rozšírená hlavička");
    if (entry.Header.Size > kMaxPaxHeaderSize) return Error("Rozšírená hlavička pax je príliš veľká");
    std::string data(static_cast<std::size_t>(entry.Header.Size), '\0');
    const std::size_t n = TRY(readFull(in_, MutableByteView(reinterpret_cast<std::uint8_t*>(data.data()), data.size())));
    if (n < data.size()) return errTarTruncated;
    TRY(skip(paddingOf(entry.Header.Size)));
    pax = TRY(parsePaxRecords(data));
  }
}

}  // namespace custodex
