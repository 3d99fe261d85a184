#include "formats/tar/tar_decode.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/format.hpp"
#include "formats/tar/gnu_sparse.hpp"

namespace custodex {
namespace {

using tarField::field;

// As many as 18 decimal digits hold, which pax sizes are limited to as well.
constexpr std::int64_t kMaxTarEntrySize = 999'999'999'999'999'999;

ByteView fieldBytes(ByteView block, field f) { return block.subspan(f.Offset, f.Width); }

std::string textField(ByteView block, field f) {
  const std::string_view text = asText(fieldBytes(block, f));
  return std::string(text.substr(0, text.find('\0')));
}

bool isSpaceOrNul(std::uint8_t c) { return c == ' ' || c == '\0'; }

// GNU tar's form for what octal cannot hold (sizes from 8 GiB, times before 1970): a marker bit,
// then a big-endian two's complement number over the rest of the field.
Result<std::int64_t> base256Field(ByteView bytes, std::string_view what) {
  const bool negative = (bytes[0] & 0x40) != 0;
  std::uint64_t value = negative ? ~std::uint64_t{0} : 0;
  value = (value << 6) | (bytes[0] & 0x3f);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    // The bits shifted out must all equal the sign, or the number does not fit.
    if ((value >> 55) != (negative ? 0x1ffu : 0u))
      return errorf("Poškodená hlavička TAR: príliš veľké číslo v poli %s", what);
    value = (value << 8) | bytes[i];
  }
  return static_cast<std::int64_t>(value);
}

Result<std::int64_t> octalField(ByteView block, field f, std::string_view what,
                                tarReadMode mode = tarReadMode::strict) {
  return tarNumber(fieldBytes(block, f), what, mode);
}

tarEntryType typeOf(char flag) {
  switch (flag) {
    case '0':
    case '\0':
      return tarEntryType::regular;
    case '1':
      return tarEntryType::hardLink;
    case '2':
      return tarEntryType::symbolicLink;
    case '3':
      return tarEntryType::characterDevice;
    case '4':
      return tarEntryType::blockDevice;
    case '5':
      return tarEntryType::directory;
    case '6':
      return tarEntryType::fifo;
    case '7':
      return tarEntryType::contiguous;
    case 'g':
      return tarEntryType::globalPaxHeader;
    case 'L':
      return tarEntryType::gnuLongName;
    case 'K':
      return tarEntryType::gnuLongLinkName;
    case 'S':
      return tarEntryType::sparse;
    default:
      return tarEntryType::unknown;
  }
}

enum class headerFormat { posix, gnu, v7 };

Result<headerFormat> formatOf(ByteView block, tarReadMode mode) {
  const std::string_view magic = asText(block.subspan(tarField::kMagic.Offset, 8));
  if (magic == std::string_view("ustar\0"
                                "00",
                                8))
    return headerFormat::posix;
  if (magic == std::string_view("ustar  \0", 8)) return headerFormat::gnu;
  if (mode == tarReadMode::strict) return Error("Poškodená hlavička TAR: neznámy formát hlavičky");
  // As GNU tar and bsdtar do: the magic alone makes a ustar header, and without it the header is
  // v7, whose bytes past the link name mean nothing.
  if (magic.starts_with(std::string_view("ustar\0", 6))) return headerFormat::posix;
  return headerFormat::v7;
}

Error paxValueError(std::string_view key) {
  return errorf("Poškodená rozšírená hlavička pax: neplatná hodnota %s", key);
}

// Decimal digits only; at most 18 of them, so that sizes plus padding never overflow.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The magnitude of a pax time's whole seconds. Times take one digit more than sizes: our writer
// stores any second of the entry's 64-bit time, so reading must take every one of them back. The
// lenient reader also takes leading zeros.
std::optional<std::uint64_t> timeDigits(std::string_view text, tarReadMode mode) {
  if (mode == tarReadMode::lenient)
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Seconds, possibly negative and with a fraction (GNU tar writes nanoseconds); the fraction is
// dropped towards the past, so a time keeps the second it lies in. A time beyond 64 bits is refused.
std::optional<std::int64_t> paxTime(std::string_view text, tarReadMode mode) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  const std::optional<std::uint64_t> seconds = timeDigits(text.substr(0, dot), mode);
  if (!seconds) return std::nullopt;
  bool fraction = false;
  if (dot != std::string_view::npos) {
    const std::string_view digits = text.substr(dot + 1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      fraction = fraction || c != '0';
    }
  }
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (*seconds > kLatest) return std::nullopt;
    return static_cast<std::int64_t>(*seconds);
  }
  // The earliest second is one further from zero than the latest; the fraction takes one more.
  if (*seconds > kLatest + (fraction ? 0 : 1)) return std::nullopt;
  if (*seconds == 0) return fraction ? -1 : 0;
  return -static_cast<std::int64_t>(*seconds - 1) - 1 - (fraction ? 1 : 0);
}

bool hasRecord(std::span<const paxRecord> records, std::string_view key) {
  return std::any_of(records.begin(), records.end(), [&](const paxRecord& r) { return r.Key == key; });
}

Result<> applyPaxRecords(tarEntry& entry, std::span<const paxRecord> records, tarReadMode mode) {
  const auto number = [mode](std::string_view text) {
    return mode == tarReadMode::lenient ? paddedDecimal(text) : decimal(text);
  };
  for (const paxRecord& record : records) {
    const std::string_view key = record.Key;
    if (key == "path" || key == "linkpath") {
      if (record.Value.find('\0') != std::string::npos) return paxValueError(key);
      // An empty value cancels the record, leaving the header's own text.
      if (record.Value.empty()) continue;
      (key == "path" ? entry.Header.Name : entry.LinkName) = record.Value;
    } else if (key == "size") {
      const std::optional<std::int64_t> size = number(record.Value);
      if (!size) return paxValueError(key);
      entry.Header.Size = *size;
    } else if (key == "mtime") {
      const std::optional<std::int64_t> time = paxTime(record.Value, mode);
      if (!time) return paxValueError(key);
      entry.Header.ModTime = *time;
    } else if (key.starts_with("GNU.sparse.")) {
      entry.Header.Type = tarEntryType::sparse;
    }
  }
  return {};
}

}  // namespace

// Octal digits, possibly after spaces and ended by NUL or space; an empty field is 0.
Result<std::int64_t> tarNumber(ByteView bytes, std::string_view what, tarReadMode mode) {
  if ((bytes[0] & 0x80) && mode == tarReadMode::lenient) return base256Field(bytes, what);
  if (bytes[0] & 0x80) return errorf("Nepodporovaná hlavička TAR: binárne číslo v poli %s", what);
  std::size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] == ' ') ++pos;
  std::int64_t value = 0;
  for (; pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '7'; ++pos) value = value * 8 + (bytes[pos] - '0');
  for (; pos < bytes.size(); ++pos)
    if (!isSpaceOrNul(bytes[pos])) return errorf("Poškodená hlavička TAR: neplatné číslo v poli %s", what);
  return value;
}

Result<tarEntry> decodeTarBlock(ByteView block, std::span<const paxRecord> records, tarReadMode mode) {
  const std::int64_t stored = TRY(octalField(block, tarField::kChecksum, "kontrolný súčet"));
  if (stored != tarChecksum(block) && stored != tarSignedChecksum(block))
    return Error("Poškodená hlavička TAR: nesprávny kontrolný súčet");
  const headerFormat format = TRY(formatOf(block, mode));

  tarEntry entry;
  entry.Typeflag = static_cast<char>(block[tarField::kTypeflag.Offset]);
  entry.Header.Type = typeOf(entry.Typeflag);
  entry.Header.Name = textField(block, tarField::kName);
  if (format == headerFormat::posix) {
    const std::string prefix = textField(block, tarField::kPrefix);
    if (!prefix.empty()) entry.Header.Name = prefix + "/" + entry.Header.Name;
  }
  entry.LinkName = textField(block, tarField::kLinkName);
  entry.Header.Mode = static_cast<std::uint32_t>(TRY(octalField(block, tarField::kMode, "oprávnenia", mode)));
  if (!hasRecord(records, "size")) entry.Header.Size = TRY(octalField(block, tarField::kSize, "veľkosť", mode));
  // Base-256 reaches far beyond any real file; the reader adds padding to sizes and must not overflow.
  if (entry.Header.Size < 0 || entry.Header.Size > kMaxTarEntrySize)
    return Error("Poškodená hlavička TAR: neplatná veľkosť");
  if (!hasRecord(records, "mtime"))
    entry.Header.ModTime = TRY(octalField(block, tarField::kModTime, "čas zmeny", mode));
  TRY(applyPaxRecords(entry, records, mode));
  return entry;
}

}  // namespace custodex
