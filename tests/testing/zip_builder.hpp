// Test helper: ZIP archives made in memory, entry by entry, stored or deflated, with knobs that
// declare what the data is not (another CRC-32 or size, another local name, a disagreeing data
// descriptor, a shared local header), so that every rule of the reader can be broken on purpose.
// Links zlib (the ZIP module's tests and every module above it have it).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.hpp"

namespace custodex::testing {

struct zipMember {
  std::string Name;
  std::string Data;
  bool Deflate = true;
  std::uint16_t Flags = 0;                     // added to the flags the member needs
  std::uint16_t Method = 0;                    // replaces the method when not 0
  bool Descriptor = false;                     // sizes and CRC-32 after the data
  std::optional<std::uint32_t> Crc;            // declared instead of the real CRC-32
  std::optional<std::uint32_t> Size;           // declared instead of the real size
  std::optional<std::string> LocalName;        // the local header's name instead of Name
  std::optional<std::uint32_t> DescriptorCrc;  // the descriptor's CRC-32 instead of the declared one
  std::optional<std::size_t> SharesHeaderOf;   // points the directory at that member's local header
};

inline std::string rawDeflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class zipBuilder {
 public:
  static Bytes build(const std::vector<zipMember>& members, const std::string& comment = "") {
    zipBuilder b;
    std::vector<std::uint32_t> offsets;
    std::string central;
    for (const zipMember& m : members) {
      const std::string stored = m.Deflate ? rawDeflate(m.Data) : m.Data;
      const std::uint32_t realCrc = static_cast<std::uint32_t>(
          crc32(0, reinterpret_cast<const Bytef*>(m.Data.data()), static_cast<uInt>(m.Data.size())));
      const std::uint32_t crc = m.Crc.value_or(realCrc);
      const std::uint32_t size = m.Size.value_or(static_cast<std::uint32_t>(m.Data.size()));
      const std::uint32_t compressed = static_cast<std::uint32_t>(stored.size());
      const std::uint16_t flags = static_cast<std::uint16_t>(m.Flags | (m.Descriptor ? 0x0008 : 0));
      const std::uint16_t method = m.Method != 0 ? m.Method : (m.Deflate ? 8 : 0);
      const std::string localName = m.LocalName.value_or(m.Name);

      std::uint32_t offset = static_cast<std::uint32_t>(b.out_.size());
      if (m.SharesHeaderOf) {
        offset = offsets.at(*m.SharesHeaderOf);
      } else {
        b.u32(0x04034b50), b.u16(20), b.u16(flags), b.u16(method), b.u16(0), b.u16(0x21);
        b.u32(m.Descriptor ? 0 : crc), b.u32(m.Descriptor ? 0 : compressed), b.u32(m.Descriptor ? 0 : size);
        b.u16(static_cast<std::uint16_t>(localName.size())), b.u16(0);
        b.out_ += localName;
        b.out_ += stored;
        if (m.Descriptor) b.u32(0x08074b50), b.u32(m.DescriptorCrc.value_or(crc)), b.u32(compressed), b.u32(size);
      }
      offsets.push_back(offset);

      zipBuilder c;
      c.u32(0x02014b50), c.u16(0x031e), c.u16(20), c.u16(flags), c.u16(method), c.u16(0), c.u16(0x21);
      c.u32(crc), c.u32(compressed), c.u32(size);
      c.u16(static_cast<std::uint16_t>(m.Name.size())), c.u16(0), c.u16(0), c.u16(0), c.u16(0);
      c.u32(0100644u << 16), c.u32(offset);
      c.out_ += m.Name;
      central += c.out_;
    }
    const std::uint32_t directoryOffset = static_cast<std::uint32_t>(b.out_.size());
    b.out_ += central;
    b.u32(0x06054b50), b.u16(0), b.u16(0), b.u16(static_cast<std::uint16_t>(members.size()));
    b.u16(static_cast<std::uint16_t>(members.size())), b.u32(static_cast<std::uint32_t>(central.size()));
    b.u32(directoryOffset), b.u16(static_cast<std::uint16_t>(comment.size()));
    b.out_ += comment;
    return Bytes(b.out_.begin(), b.out_.end());
  }

 private:
  void u16(std::uint16_t v) { out_ += static_cast<char>(v & 0xff), out_ += static_cast<char>(v >> 8); }
  void u32(std::uint32_t v) { u16(static_cast<std::uint16_t>(v & 0xffff)), u16(static_cast<std::uint16_t>(v >> 16)); }
  std::string out_;
};

// Bytes of a given size that deflate barely shrinks, so that a deflated member spans several input
// blocks of the reader.
inline std::string noisyData(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

}  // namespace custodex::testing
