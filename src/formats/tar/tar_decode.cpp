#include "formats/tar/tar_decode.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/format.hpp"

namespace custodex {
namespace {

using tarField::field;

ByteView fieldBytes(ByteView block, field f) { return block.subspan(f.Offset, f.Width); }

std::string textField(ByteView block, field f) {
  const std::string_view text = asText(fieldBytes(block, f));
  return std::string(text.substr(0, text.find('\0')));
}

bool isSpaceOrNul(std::uint8_t c) { return c == ' ' || c == '\0'; }

// Octal digits, possibly after spaces and ended by NUL or space; an empty field is 0.
Result<std::int64_t> octalField(ByteView block, field f, std::string_view what) {
  ByteView bytes = fieldBytes(block, f);
  if (bytes[0] & 0x80) return errorf("Nepodporovaná hlavička TAR: binárne číslo v poli %s", what);
  std::size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] == ' ') ++pos;
  std::int64_t value = 0;
  for (; pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '7'; ++pos) value = value * 8 + (bytes[pos] - '0');
  for (; pos < bytes.size(); ++pos)
    if (!isSpaceOrNul(bytes[pos])) return errorf("Poškodená hlavička TAR: neplatné číslo v poli %s", what);
  return value;
}

tarEntryType typeOf(char flag) {
  switch (flag) {
    case '0':
    case '\0': return tarEntryType::regular;
    case '1': return tarEntryType::hardLink;
    case '2': return tarEntryType::symbolicLink;
    case '3': return tarEntryType::characterDevice;
    case '4': return tarEntryType::blockDevice;
    case '5': return tarEntryType::directory;
    case '6': return tarEntryType::fifo;
    case '7': return tarEntryType::contiguous;
    case 'g': return tarEntryType::globalPaxHeader;
    case 'L': return tarEntryType::gnuLongName;
    case 'K': return tarEntryType::gnuLongLinkName;
    case 'S': return tarEntryType::sparse;
    default: return tarEntryType::unknown;
  }
}

enum class headerFormat { posix, gnu };

Result<headerFormat> formatOf(ByteView block) {
  const std::string_view magic = asText(block.subspan(tarField::kMagic.Offset, 8));
  if (magic == std::string_view("ustar\0" "00", 8)) return headerFormat::posix;
  if (magic == std::string_view("ustar  \0", 8)) return headerFormat::gnu;
  return Error("Poškodená hlavička TAR: neznámy formát hlavičky");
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

// Seconds, possibly negative and with a fraction (GNU tar writes nanoseconds); the fraction is
// dropped towards the past, so a time keeps the second it lies in.
std::optional<std::int64_t> paxTime(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  const std::optional<std::int64_t> seconds = decimal(text.substr(0, dot));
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
  if (!negative) return *seconds;
  return -*seconds - (fraction ? 1 : 0);
}

bool hasRecord(std::span<const paxRecord> records, std::string_view key) {
  return std::any_of(records.begin(), records.end(), [&](const paxRecord& r) { return r.Key == key; });
}

Result<> applyPaxRecords(tarEntry& entry, std::span<const paxRecord> records) {
  for (const paxRecord& record : records) {
    const std::string_view key = record.Key;
    if (key == "path" || key == "linkpath") {
      if (record.Value.find('\0') != std::string::npos) return paxValueError(key);
      // An empty value cancels the record, leaving the header's own text.
      if (record.Value.empty()) continue;
      (key == "path" ? entry.Header.Name : entry.LinkName) = record.Value;
    } else if (key == "size") {
      const std::optional<std::int64_t> size = decimal(record.Value);
      if (!size) return paxValueError(key);
      entry.Header.Size = *size;
    } else if (key == "mtime") {
      const std::optional<std::int64_t> time = paxTime(record.Value);
      if (!time) return paxValueError(key);
      entry.Header.ModTime = *time;
    } else if (key.starts_with("GNU.sparse.")) {
      entry.Header.Type = tarEntryType::sparse;
    }
  }
  return {};
}

}  // namespace

Result<tarEntry> decodeTarBlock(ByteView block, std::span<const paxRecord> records) {
  const std::int64_t stored = TRY(octalField(block, tarField::kChecksum, "kontrolný súčet"));
  if (stored != tarChecksum(block) && stored != tarSignedChecksum(block))
    return Error("Poškodená hlavička TAR: nesprávny kontrolný súčet");
  const headerFormat format = TRY(formatOf(block));

  tarEntry entry;
  entry.Typeflag = static_cast<char>(block[tarField::kTypeflag.Offset]);
  entry.Header.Type = typeOf(entry.Typeflag);
  entry.Header.Name = textField(block, tarField::kName);
  if (format == headerFormat::posix) {
    const std::string prefix = textField(block, tarField::kPrefix);
    if (!prefix.empty()) entry.Header.Name = prefix + "/" + entry.Header.Name;
  }
  entry.LinkName = textField(block, tarField::kLinkName);
  entry.Header.Mode = static_cast<std::uint32_t>(TRY(octalField(block, tarField::kMode, "oprávnenia")));
  if (!hasRecord(records, "size")) entry.Header.Size = TRY(octalField(block, tarField::kSize, "veľkosť"));
  if (!hasRecord(records, "mtime"))
    entry.Header.ModTime = TRY(octalField(block, tarField::kModTime, "čas zmeny"));
  TRY(applyPaxRecords(entry, records));
  return entry;
}

}  // namespace custodex
