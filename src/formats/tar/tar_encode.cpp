#include "formats/tar/tar_encode.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "formats/tar/pax.hpp"

namespace custodex {
namespace {

using tarField::field;

constexpr std::int64_t kMaxUstarTime = maxOctal(tarField::kModTime.Width);  // 8,589,934,591

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string withoutNonAscii(std::string_view text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  return out;
}

// The best-effort ustar name of an entry whose real name travels in a pax record: ASCII only, cut
// to the field, and no trailing "/" left by the cut (some readers would take it for a folder).
std::string asciiFallbackName(std::string_view name) {
  std::string out = withoutNonAscii(name);
  if (out.size() > tarField::kName.Width) {
    out.resize(tarField::kName.Width);
    while (!out.empty() && out.back() == '/') out.pop_back();
  }
  return out;
}

struct ustarName {
  std::string Prefix;
  std::string Name;
};

// A long ASCII name split at the last "/" that leaves a prefix of at most 155 bytes; that split
// gives the shortest remainder, so no other split can fit when this one does not.
std::optional<ustarName> splitUstarName(std::string_view name) {
  if (!isAscii(name)) return std::nullopt;
  if (name.size() <= tarField::kName.Width) return ustarName{"", std::string(name)};
  const std::size_t cut = name.rfind('/', tarField::kPrefix.Width);
  if (cut == std::string_view::npos || cut == 0) return std::nullopt;
  const std::size_t rest = name.size() - cut - 1;
  if (rest == 0 || rest > tarField::kName.Width) return std::nullopt;
  return ustarName{std::string(name.substr(0, cut)), std::string(name.substr(cut + 1))};
}

void putText(MutableByteView block, field f, std::string_view text) {
  std::memcpy(block.data() + f.Offset, text.data(), std::min(text.size(), f.Width));
}

// Octal digits with leading zeros filling the field but its last byte, which stays NUL.
void putOctal(MutableByteView block, field f, std::int64_t value) {
  std::string digits(f.Width - 1, '0');
  for (std::size_t i = digits.size(); i-- > 0 && value > 0; value >>= 3)
    digits[i] = static_cast<char>('0' + (value & 7));
  putText(block, f, digits);
}

void putChecksum(MutableByteView block) {
  std::string digits(6, '0');
  std::int64_t sum = tarChecksum(block);
  for (std::size_t i = digits.size(); i-- > 0; sum >>= 3) digits[i] = static_cast<char>('0' + (sum & 7));
  putText(block, tarField::kChecksum, digits);
  block[tarField::kChecksum.Offset + 7] = ' ';
}

void putMagic(MutableByteView block) {
  putText(block, tarField::kMagic, std::string_view("ustar\0", 6));
  putText(block, tarField::kVersion, "00");
}

void appendBlock(Bytes& out, const std::array<std::uint8_t, kTarBlockSize>& block) {
  out.insert(out.end(), block.begin(), block.end());
}

Result<> checkWritable(const tarHeader& h) {
  if (h.Type != tarEntryType::regular && h.Type != tarEntryType::directory)
    return errorf("Zápis TAR: nepodporovaný typ položky %q", h.Name);
  if (h.Name.empty()) return Error("Zápis TAR: položka nemá názov");
  if (h.Name.find('\0') != std::string::npos || h.Name.back() == '/')
    return errorf("Zápis TAR: neplatný názov položky %q", h.Name);
  if (h.Size < 0 || h.Size > maxOctal(tarField::kSize.Width))
    return errorf("Zápis TAR: neplatná veľkosť položky %q", h.Name);
  if (h.Type == tarEntryType::directory && h.Size != 0)
    return errorf("Zápis TAR: priečinok %q nemôže obsahovať dáta", h.Name);
  if (h.Mode > maxOctal(tarField::kMode.Width)) return errorf("Zápis TAR: neplatné oprávnenia položky %q", h.Name);
  return {};
}

// The name of the "x" block: the entry's folder, "PaxHeaders.0", then its last component, in ASCII
// and cut to the field; never ending in "/", even when the last component was all non-ASCII.
std::string paxHeaderName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  std::string out =
      withoutNonAscii(std::string(name.substr(0, base)) + "PaxHeaders.0/" + std::string(name.substr(base)));
  if (out.size() > tarField::kName.Width) out.resize(tarField::kName.Width);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::array<std::uint8_t, kTarBlockSize> paxBlock(std::string_view entryName, std::size_t recordsSize) {
  std::array<std::uint8_t, kTarBlockSize> block{};
  putText(block, tarField::kName, paxHeaderName(entryName));
  putOctal(block, tarField::kMode, 0);
  putOctal(block, tarField::kUid, 0);
  putOctal(block, tarField::kGid, 0);
  putOctal(block, tarField::kSize, static_cast<std::int64_t>(recordsSize));
  putOctal(block, tarField::kModTime, 0);
  block[tarField::kTypeflag.Offset] = 'x';
  putMagic(block);
  putChecksum(block);
  return block;
}

std::array<std::uint8_t, kTarBlockSize> entryBlock(const tarHeader& h, const ustarName& name, std::int64_t mtime) {
  std::array<std::uint8_t, kTarBlockSize> block{};
  putText(block, tarField::kName, name.Name);
  putOctal(block, tarField::kMode, h.Mode);
  putOctal(block, tarField::kUid, 0);
  putOctal(block, tarField::kGid, 0);
  putOctal(block, tarField::kSize, h.Size);
  putOctal(block, tarField::kModTime, mtime);
  block[tarField::kTypeflag.Offset] = h.Type == tarEntryType::directory ? '5' : '0';
  putMagic(block);
  putOctal(block, tarField::kDevMajor, 0);
  putOctal(block, tarField::kDevMinor, 0);
  putText(block, tarField::kPrefix, name.Prefix);
  putChecksum(block);
  return block;
}

}  // namespace

Result<Bytes> encodeTarHeader(const tarHeader& h) {
  TRY(checkWritable(h));
  const bool timeFits = h.ModTime >= 0 && h.ModTime <= kMaxUstarTime;
  const std::optional<ustarName> split = splitUstarName(h.Name);
  Bytes out;
  if (timeFits && split) {
    appendBlock(out, entryBlock(h, *split, h.ModTime));
    return out;
  }

  // With a pax header the ustar block has no prefix, so a name longer than the name field travels
  // in a "path" record even when it could have been split; otherwise it would be cut.
  const bool needsPath = !split || h.Name.size() > tarField::kName.Width;
  std::string records;  // sorted by key
  if (!timeFits) records += formatPaxRecord("mtime", std::to_string(h.ModTime));
  if (needsPath) records += formatPaxRecord("path", h.Name);

  appendBlock(out, paxBlock(h.Name, records.size()));
  out.insert(out.end(), records.begin(), records.end());
  out.resize((out.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize, 0);
  const ustarName plain{"", needsPath ? asciiFallbackName(h.Name) : h.Name};
  appendBlock(out, entryBlock(h, plain, timeFits ? h.ModTime : 0));
  return out;
}

}  // namespace custodex
