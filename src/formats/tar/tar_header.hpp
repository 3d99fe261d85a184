// The description of one TAR entry and the fixed layout of a 512-byte ustar header block, shared by
// the writer and the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace custodex {

inline constexpr std::size_t kTarBlockSize = 512;

// What an entry is. We write only regular files and folders; the reader names every other kind so
// that its callers can refuse them with their own messages.
enum class tarEntryType {
  regular,          // "0" (and the historic NUL)
  directory,        // "5"
  hardLink,         // "1"
  symbolicLink,     // "2"
  characterDevice,  // "3"
  blockDevice,      // "4"
  fifo,             // "6"
  contiguous,       // "7"
  globalPaxHeader,  // "g"
  gnuLongName,      // "L"
  gnuLongLinkName,  // "K"
  sparse,           // "S", or a pax entry carrying GNU sparse records
  unknown,
};

// A short Slovak name of the kind ("symbolický odkaz"), for messages.
std::string_view tarEntryTypeText(tarEntryType type);

struct tarHeader {
  std::string Name;  // "/"-separated; folders without a trailing "/"
  std::int64_t Size = 0;
  std::uint32_t Mode = 0;
  std::int64_t ModTime = 0;  // whole seconds since 1970-01-01 UTC, possibly negative
  tarEntryType Type = tarEntryType::regular;
};

// Offsets and widths of the ustar header fields.
namespace tarField {
struct field {
  std::size_t Offset;
  std::size_t Width;
};
inline constexpr field kName{0, 100};
inline constexpr field kMode{100, 8};
inline constexpr field kUid{108, 8};
inline constexpr field kGid{116, 8};
inline constexpr field kSize{124, 12};
inline constexpr field kModTime{136, 12};
inline constexpr field kChecksum{148, 8};
inline constexpr field kTypeflag{156, 1};
inline constexpr field kLinkName{157, 100};
inline constexpr field kMagic{257, 6};
inline constexpr field kVersion{263, 2};
inline constexpr field kUname{265, 32};
inline constexpr field kGname{297, 32};
inline constexpr field kDevMajor{329, 8};
inline constexpr field kDevMinor{337, 8};
inline constexpr field kPrefix{345, 155};
}  // namespace tarField

// The largest value an octal field of this width holds with its NUL terminator (11 digits for size
// and time: 8,589,934,591).
constexpr std::int64_t maxOctal(std::size_t width) { return (std::int64_t{1} << (3 * (width - 1))) - 1; }

// The ustar checksum: the unsigned sum of all bytes with the checksum field counted as spaces.
std::int64_t tarChecksum(ByteView block);
// The same sum over signed bytes, as some historic writers computed it.
std::int64_t tarSignedChecksum(ByteView block);

}  // namespace custodex
