// Where our TAR writer and the strict reader meet: the input describes entries (kind, name, size,
// mode, time, how the data is written); every entry the writer takes must be read back by the strict
// reader exactly as written, header and data, and nothing may follow the end marker. Entries the
// writer refuses are left out.
//
// Per entry: a control byte (bit 0 folder, bits 1-2 how the time is given, bit 6 a larger size,
// bit 7 a longer name), the name length and the name, the size (two bytes, unless a folder), the
// mode (three bytes), the time, and a byte that seeds the data.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/io.hpp"
#include "formats/tar/tar_reader.hpp"
#include "formats/tar/tar_writer.hpp"

namespace {

using namespace custodex;

// Bounds the data of one input, so that time goes to headers rather than to copying.
constexpr std::int64_t kDataLimit = 1 << 18;

class cursor {
 public:
  cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool has(std::size_t n) const { return size_ - at_ >= n; }
  std::uint64_t number(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | data_[at_++];
    return value;
  }
  std::string text(std::size_t n) {
    std::string t(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return t;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct plannedEntry {
  tarHeader Header;
  std::uint8_t Seed = 0;
  std::size_t Piece = 1;  // the size of each write
};

std::uint8_t dataByte(std::uint8_t seed, std::int64_t i) {
  return static_cast<std::uint8_t>(seed * (i + 1) ^ (i >> 9));
}

std::optional<plannedEntry> nextEntry(cursor& in) {
  if (!in.has(2)) return std::nullopt;
  const auto control = static_cast<std::uint8_t>(in.number(1));
  const std::size_t nameLength = in.number(1) * ((control & 0x80) ? 4 : 1);
  if (!in.has(nameLength)) return std::nullopt;
  plannedEntry e;
  e.Header.Name = in.text(nameLength);
  e.Header.Type = (control & 1) ? tarEntryType::directory : tarEntryType::regular;
  if (!(control & 1)) {
    if (!in.has(2)) return std::nullopt;
    e.Header.Size = static_cast<std::int64_t>(in.number(2)) << ((control & 0x40) ? 3 : 0);
  }
  if (!in.has(3)) return std::nullopt;
  e.Header.Mode = static_cast<std::uint32_t>(in.number(3));
  switch (control >> 1 & 3) {
    case 0:
      if (!in.has(4)) return std::nullopt;
      e.Header.ModTime = static_cast<std::int64_t>(in.number(4));
      break;
    case 1:
      if (!in.has(8)) return std::nullopt;
      e.Header.ModTime = static_cast<std::int64_t>(in.number(8));
      break;
    case 2:
      if (!in.has(4)) return std::nullopt;
      e.Header.ModTime = -static_cast<std::int64_t>(in.number(4));
      break;
    case 3:
      break;
  }
  if (!in.has(1)) return std::nullopt;
  e.Seed = static_cast<std::uint8_t>(in.number(1));
  constexpr std::array<std::size_t, 4> kPieces{65536, 512, 100, 1};
  e.Piece = kPieces[(control >> 3 & 3)];
  return e;
}

void writeData(tarWriter& tar, const plannedEntry& e) {
  std::vector<std::uint8_t> piece;
  for (std::int64_t done = 0; done < e.Header.Size;) {
    const auto n =
        static_cast<std::size_t>(std::min<std::int64_t>(e.Header.Size - done, static_cast<std::int64_t>(e.Piece)));
    piece.resize(n);
    for (std::size_t i = 0; i < n; ++i) piece[i] = dataByte(e.Seed, done + static_cast<std::int64_t>(i));
    if (!tar.write(piece)) __builtin_trap();  // exactly the announced size, into memory
    done += static_cast<std::int64_t>(n);
  }
}

void readBack(tarReader& tar, const plannedEntry& e) {
  Result<std::optional<tarEntry>> got = tar.next();
  if (!got || !*got) __builtin_trap();
  const tarHeader& h = (*got)->Header;
  if (h.Name != e.Header.Name || h.Size != e.Header.Size || h.Mode != e.Header.Mode || h.ModTime != e.Header.ModTime ||
      h.Type != e.Header.Type)
    __builtin_trap();
  std::array<std::uint8_t, 8192> buffer{};
  std::int64_t done = 0;
  for (;;) {
    Result<std::size_t> n = tar.read(buffer);
    if (!n) __builtin_trap();
    if (*n == 0) break;
    for (std::size_t i = 0; i < *n; ++i)
      if (buffer[i] != dataByte(e.Seed, done + static_cast<std::int64_t>(i))) __builtin_trap();
    done += static_cast<std::int64_t>(*n);
  }
  if (done != e.Header.Size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cursor in(data, size);
  MemoryWriter out;
  tarWriter writer(out);
  std::vector<plannedEntry> written;
  std::int64_t total = 0;
  while (std::optional<plannedEntry> e = nextEntry(in)) {
    total += e->Header.Size;
    if (total > kDataLimit) break;
    if (!writer.writeHeader(e->Header)) continue;  // a header we never write
    writeData(writer, *e);
    written.push_back(std::move(*e));
  }
  if (!writer.close()) __builtin_trap();

  MemoryReader stored(out.data);
  tarReader reader(stored, tarReadMode::strict);
  for (const plannedEntry& e : written) readBack(reader, e);
  Result<std::optional<tarEntry>> end = reader.next();
  if (!end || *end) __builtin_trap();
  std::array<std::uint8_t, 1> after{};
  Result<std::size_t> rest = stored.read(after);
  if (!rest || *rest != 0) __builtin_trap();
  return 0;
}
