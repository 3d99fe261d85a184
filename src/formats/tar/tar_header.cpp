/*
 * Names the kinds of TAR entries in Slovak for messages and computes both checksum variants of a
 * header block. The two variants share one template and differ only in how a byte of 0x80 or more
 * is counted.
 */
#include "formats/tar/tar_header.hpp"

namespace custodex {

std::string_view tarEntryTypeText(tarEntryType type) {
  switch (type) {
    case tarEntryType::regular:
      return "bežný súbor";
    case tarEntryType::directory:
      return "priečinok";
    case tarEntryType::hardLink:
      return "pevný odkaz";
    case tarEntryType::symbolicLink:
      return "symbolický odkaz";
    case tarEntryType::characterDevice:
      return "znakové zariadenie";
    case tarEntryType::blockDevice:
      return "blokové zariadenie";
    case tarEntryType::fifo:
      return "pomenovaná rúra";
    case tarEntryType::contiguous:
      return "súvislý súbor";
    case tarEntryType::globalPaxHeader:
      return "globálna hlavička pax";
    case tarEntryType::gnuLongName:
      return "dlhý názov GNU";
    case tarEntryType::gnuLongLinkName:
      return "dlhý cieľ odkazu GNU";
    case tarEntryType::sparse:
      return "riedky súbor";
    case tarEntryType::unknown:
      break;
  }
  return "neznámy typ";
}

namespace {

// The byte type sets the sign: 0xC3 adds 195 as std::uint8_t but -61 as std::int8_t. For a block
// of plain ASCII both sums are equal.
template <class Byte>
std::int64_t checksumAs(ByteView block) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Offsets 148 to 155 count as 8 * 32 = 256 whatever they hold, so the sum does not depend on
    // the stored checksum.
    const bool inField = i >= tarField::kChecksum.Offset && i < tarField::kChecksum.Offset + tarField::kChecksum.Width;
    sum += inField ? ' ' : static_cast<Byte>(block[i]);
  }
  return sum;
}

}  // namespace

std::int64_t tarChecksum(ByteView block) { return checksumAs<std::uint8_t>(block); }
std::int64_t tarSignedChecksum(ByteView block) { return checksumAs<std::int8_t>(block); }

}  // namespace custodex
