// A strict ZIP reader for archives we assemble ourselves (the recovery bundle): one part, no ZIP64,
// no encryption, entries stored or deflated. Opening proves the whole layout before any entry is
// read: the end record sits at the very end, the central directory right before it, every local
// header agrees with its directory record (name, method, flags, sizes, CRC-32, and a data
// descriptor when one follows), every name passes the caller's check, and no two entries share
// bytes. Entry data is then streamed in blocks and proven against its declared size and CRC-32.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "base/result.hpp"
#include "formats/zip/zip_source.hpp"

namespace custodex {

inline constexpr std::uint16_t kZipStored = 0;
inline constexpr std::uint16_t kZipDeflated = 8;

struct zipEntry {
  std::string Name;  // "/"-separated as stored; a folder's ends with "/"
  std::uint16_t Method = kZipStored;
  std::uint16_t Flags = 0;
  std::uint32_t Crc32 = 0;
  std::int64_t CompressedSize = 0;
  std::int64_t Size = 0;          // declared uncompressed size
  std::int64_t HeaderOffset = 0;  // the local header
  std::int64_t DataOffset = 0;    // the stored or compressed data after it

  bool isFolder() const { return !Name.empty() && Name.back() == '/'; }
};

// Checks one entry name (a folder's without its final "/"); its error is returned unchanged.
using zipNameCheck = std::function<Result<>(std::string_view name)>;

class zipArchive {
 public:
  // Reads and proves the layout. The source must outlive the archive and its entry readers.
  static Result<zipArchive> open(const zipSource& source, const zipNameCheck& checkName);

  // In the order of the central directory.
  const std::vector<zipEntry>& entries() const { return entries_; }

  // The data of one entry: returns 0 only at its end, after the size and the CRC-32 have been
  // proven; an entry that inflates to more or fewer bytes than declared, or to other bytes, fails.
  std::unique_ptr<Reader> openEntry(const zipEntry& entry) const;

 private:
  zipArchive(const zipSource& source, std::vector<zipEntry> entries) : source_(&source), entries_(std::move(entries)) {}

  const zipSource* source_;
  std::vector<zipEntry> entries_;
};

}  // namespace custodex
