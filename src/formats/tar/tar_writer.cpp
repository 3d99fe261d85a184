/*
 * Streams entries to the underlying writer while counting the data the current one still owes. A
 * header sets the count, `write` lowers it, and the next header or `close` demands zero before the
 * padding goes out.
 */
#include "formats/tar/tar_writer.hpp"

#include <array>

#include "base/format.hpp"
#include "formats/tar/tar_encode.hpp"

namespace custodex {
namespace {

constexpr std::array<std::uint8_t, 2 * kTarBlockSize> kZeros{};

const Error errTarWriterClosed{"Zápis TAR: archív je už uzavretý"};

}  // namespace

// Only failures of the underlying writer are kept in broken_; a refusal such as too much data
// leaves the writer usable.
Result<> tarWriter::emit(ByteView bytes) {
  if (broken_) return *broken_;
  if (auto written = out_.write(bytes); !written) {
    broken_ = written.error();
    return written;
  }
  return {};
}

Result<> tarWriter::finishEntry() {
  if (remaining_ > 0) return errorf("Zápis TAR: položke %q chýba %d bajtov údajov", name_, remaining_);
  TRY(emit(ByteView(kZeros).first(static_cast<std::size_t>(padding_))));
  padding_ = 0;
  return {};
}

Result<> tarWriter::writeHeader(const tarHeader& header) {
  if (broken_) return *broken_;
  if (closed_) return errTarWriterClosed;
  // Encoded before finishEntry, so a refused header leaves the output untouched.
  const Bytes encoded = TRY(encodeTarHeader(header));
  TRY(finishEntry());
  TRY(emit(encoded));
  name_ = header.Name;
  remaining_ = header.Size;
  // A size of 1000 leaves 488 in its last block and needs 24 zeros; the outer remainder turns 512
  // into 0 for exact multiples.
  padding_ = (static_cast<std::int64_t>(kTarBlockSize) - header.Size % static_cast<std::int64_t>(kTarBlockSize)) %
             static_cast<std::int64_t>(kTarBlockSize);
  return {};
}

Result<> tarWriter::write(ByteView data) {
  if (broken_) return *broken_;
  if (closed_) return errTarWriterClosed;
  if (static_cast<std::uint64_t>(remaining_) < data.size())
    return errorf("Zápis TAR: údaje presahujú veľkosť položky %q", name_);
  TRY(emit(data));
  remaining_ -= static_cast<std::int64_t>(data.size());
  return {};
}

Result<> tarWriter::close() {
  if (broken_) return *broken_;
  if (closed_) return errTarWriterClosed;
  TRY(finishEntry());
  TRY(emit(kZeros));
  closed_ = true;
  return {};
}

}  // namespace custodex
