// Shared by the TAR fuzz targets: reads the whole input as one TAR stream, every entry's data to its
// end, through the reader the restore and the checks use.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/io.hpp"
#include "formats/tar/tar_reader.hpp"

namespace custodex::fuzz {

// A sparse entry may claim a file of many terabytes made of holes; serving zeros is not a fault, so
// one input reads at most this much data in at most this many calls.
inline constexpr std::int64_t kDataLimit = 1 << 20;
inline constexpr int kReadLimit = 1 << 14;

inline void readWholeTar(const std::uint8_t* data, std::size_t size, tarReadMode mode) {
  MemoryReader in(ByteView(data, size));
  tarReader reader(in, mode);
  std::array<std::uint8_t, 4096> buffer{};
  // Odd read sizes reach the boundaries inside blocks too.
  constexpr std::array<std::size_t, 4> kChunks{4096, 512, 100, 1};
  const std::size_t chunk = size == 0 ? buffer.size() : kChunks[data[size - 1] % kChunks.size()];
  // Half of the inputs pass over holes as the restore does, the other half read them as zeros.
  const bool skipHoles = size > 1 && (data[size - 2] & 1) != 0;
  std::int64_t total = 0;
  int reads = 0;
  for (;;) {
    Result<std::optional<tarEntry>> entry = reader.next();
    if (!entry || !*entry) return;
    for (;;) {
      if (skipHoles) {
        Result<std::int64_t> hole = reader.skipHole();
        if (!hole || ++reads > kReadLimit) return;
        if (*hole > 0) continue;
      }
      Result<std::size_t> got = reader.read(MutableByteView(buffer.data(), chunk));
      if (!got) return;
      if (*got == 0) break;
      total += static_cast<std::int64_t>(*got);
      if (total > kDataLimit || ++reads > kReadLimit) return;
    }
  }
}

}  // namespace custodex::fuzz
