// Reading a known number of bytes from a source in large blocks, each block handed on in place.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/io.hpp"

namespace custodex {

// A source that ended before the expected number of bytes: it shrank after it was measured.
inline const Error errUnexpectedEnd{"neočakávaný koniec súboru"};

// The buffer for reading sources: large enough that the per-read overhead vanishes.
inline constexpr std::size_t kSourceBlock = 1 << 20;

// Reads exactly count bytes from `from` into buffer, one block at a time, and hands each block to
// consume (a callable taking ByteView and returning Result<>). Fails with errUnexpectedEnd when the
// reader ends first, or with the reader's or consumer's error.
template <class Consume>
Result<> readExactly(Reader& from, std::int64_t count, MutableByteView buffer, Consume&& consume) {
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
    const std::size_t n = TRY(from.read(buffer.first(want)));
    if (n == 0) return errUnexpectedEnd;
    TRY(consume(ByteView(buffer).first(n)));
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

}  // namespace custodex
