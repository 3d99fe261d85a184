// Test helper: crafted runtime archives. A tiny ustar writer of the tests' own (independent of the
// reader under test) and zlib's gzip, with hooks to damage a header or the gzip trailer.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace custodex::launcher::testing {

// One entry as tarOf writes it; the defaults describe a regular file. Content reaches the archive
// only for type '0'.
struct tarItem {
  std::string Name;
  char Type = '0';
  unsigned Mode = 0644;
  std::string Content;
  std::string Prefix;  // the ustar prefix field, for long names
  bool BadChecksum = false;
};

// The width counts the closing NUL, so width - 1 zero-padded digits are written: 0755 in a field
// of 8 becomes "0000755" and a NUL. A value with more digits than that would lose its last ones.
inline void putOctal(std::string& block, std::size_t offset, std::size_t width, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), value);
  std::memcpy(block.data() + offset, text, width - 1);
  block[offset + width - 1] = '\0';
}

// The checksum covers the whole block, so every other field has to be in place before it is
// summed.
inline std::string tarHeader(const tarItem& item) {
  std::string block(512, '\0');
  std::memcpy(block.data(), item.Name.data(), std::min<std::size_t>(item.Name.size(), 100));
  putOctal(block, 100, 8, item.Mode);
  putOctal(block, 108, 8, 1000);
  putOctal(block, 116, 8, 1000);
  // Must agree with tarOf, which appends data for type '0' alone; otherwise a reader would take
  // the next header for content.
  putOctal(block, 124, 12, item.Type == '0' ? item.Content.size() : 0);
  putOctal(block, 136, 12, 0);
  block[156] = item.Type;
  if (item.Type == '1' || item.Type == '2') std::memcpy(block.data() + 157, "target", 6);
  // The literal is split so that the zeros of the version do not join the escape: "\000" would be
  // a single NUL.
  std::memcpy(block.data() + 257,
              "ustar\0"
              "00",
              8);
  std::memcpy(block.data() + 345, item.Prefix.data(), std::min<std::size_t>(item.Prefix.size(), 155));
  // The checksum field itself counts as eight spaces in the sum.
  std::memset(block.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  if (item.BadChecksum) sum += 1;
  char text[8];
  std::snprintf(text, sizeof text, "%06o", sum);
  // Six digits and the NUL; the eighth byte keeps its space. The largest possible sum, 512 * 255,
  // still fits in six octal digits.
  std::memcpy(block.data() + 148, text, 7);
  return block;
}

// The uncompressed TAR: the items, then two zero blocks.
inline std::string tarOf(const std::vector<tarItem>& items) {
  std::string out;
  for (const tarItem& item : items) {
    out += tarHeader(item);
    if (item.Type == '0') {
      out += item.Content;
      // Fills the last block: 10 bytes of content get 502 zeros, while 512 get none thanks to the
      // outer remainder.
      out.append((512 - item.Content.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

inline std::string gzipOf(const std::string& data) {
  z_stream z{};
  // 15 is the largest window; the added 16 asks zlib for a gzip header and trailer instead of its
  // own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // The length is read before deflateEnd, and the state is released before the result is judged,
  // so a throw leaks nothing.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string archiveOf(const std::vector<tarItem>& items) { return gzipOf(tarOf(items)); }

}  // namespace custodex::launcher::testing
