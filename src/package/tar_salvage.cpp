#include "package/tar_salvage.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

#include "base/format.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_decode.hpp"

namespace custodex {
namespace {

constexpr auto kBlock = static_cast<std::int64_t>(kTarBlockSize);
// Headers are read through a window of this size: many small entries share one read, and a large
// entry's header costs no more than this.
constexpr std::size_t kWindowSize = 64 * 1024;
// Our writer's pax records are a few short lines; the TAR reader takes no more than this either.
constexpr std::int64_t kMaxPaxSize = 1 << 20;
constexpr std::int64_t kProgressStep = 1 << 20;
constexpr std::string_view kSearching = "Hľadám súbory v poškodenom balíku";

std::int64_t roundUp(std::int64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// The first lost range that ends after pos (it may start after pos too).
byteRanges::const_iterator firstEndingAfter(const byteRanges& lost, std::int64_t pos) {
  auto it =
      std::upper_bound(lost.begin(), lost.end(), pos, [](std::int64_t p, const byteRange& r) { return p < r.Offset; });
  if (it != lost.begin() && std::prev(it)->Offset + std::prev(it)->Length > pos) return std::prev(it);
  return it;
}

// Where the lost range that holds pos ends; none when pos is not lost.
std::optional<std::int64_t> lostEndAt(const byteRanges* lost, std::int64_t pos) {
  if (lost == nullptr) return std::nullopt;
  const auto it = firstEndingAfter(*lost, pos);
  if (it == lost->end() || it->Offset > pos) return std::nullopt;
  return it->Offset + it->Length;
}

// Where the next lost range at or after pos starts; pos is not lost.
std::int64_t nextLostStart(const byteRanges* lost, std::int64_t pos) {
  if (lost == nullptr) return std::numeric_limits<std::int64_t>::max();
  const auto it = firstEndingAfter(*lost, pos);
  return it == lost->end() ? std::numeric_limits<std::int64_t>::max() : it->Offset;
}

struct piece {
  std::size_t Image = 0;
  std::int64_t End = 0;
};

// The run of bytes from pos (up to end) that one image of the choice holds: the first one that did
// not lose pos. None when every image of the choice lost it.
std::optional<piece> pieceAt(std::span<const tarImage> images, const imageChoice& choice, std::int64_t pos,
                             std::int64_t end) {
  for (const std::size_t i : choice) {
    if (lostEndAt(images[i].Lost, pos)) continue;
    return piece{.Image = i, .End = std::min(end, nextLostStart(images[i].Lost, pos))};
  }
  return std::nullopt;
}

bool heldBy(std::span<const tarImage> images, const imageChoice& choice, std::int64_t offset, std::int64_t length) {
  for (std::int64_t pos = offset; pos < offset + length;) {
    const std::optional<piece> p = pieceAt(images, choice, pos, offset + length);
    if (!p) return false;
    pos = p->End;
  }
  return true;
}

// The magic alone, before the checksum is summed: most blocks of file data fail here.
bool hasUstarMagic(ByteView block) {
  const std::string_view magic = asText(block.subspan(tarField::kMagic.Offset, 6));
  return magic == std::string_view("ustar\0", 6) || magic == "ustar ";
}

// Reads the image in windows, so that the headers of small entries and a scan over damaged data
// cost one read per window, not one per block.
class blockWindow {
 public:
  explicit blockWindow(const tarImage& image) : image_(image), buffer_(kWindowSize) {}

  // The block at pos, which lies wholly inside the image.
  Result<ByteView> block(std::int64_t pos) {
    if (pos < start_ || pos + kBlock > start_ + filled_) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), image_.Size - pos));
      filled_ = static_cast<std::int64_t>(TRY(image_.File->readAt(MutableByteView(buffer_).first(want), pos)));
      start_ = pos;
      if (filled_ < kBlock) return errorf("%w: %s", errTarTruncated, image_.File->path());
    }
    return ByteView(buffer_).subspan(static_cast<std::size_t>(pos - start_), kTarBlockSize);
  }

 private:
  const tarImage& image_;
  Bytes buffer_;
  std::int64_t start_ = 0;
  std::int64_t filled_ = 0;
};

struct foundHeader {
  std::optional<salvagedTarEntry> Entry;  // none for what carries no content (a pax header's own)
  std::int64_t Next = 0;                  // where the next header stands
};

class damagedTarWalk {
 public:
  damagedTarWalk(const Context& ctx, const tarImage& image, const progressFunc& progress)
      : ctx_(ctx), image_(image), progress_(progress), window_(image) {}

  Result<std::vector<salvagedTarEntry>> run() {
    std::vector<salvagedTarEntry> entries;
    std::int64_t pos = 0;
    std::int64_t reported = -kProgressStep;
    while (pos + kBlock <= image_.Size) {
      TRY(ctx_.err());
      if (pos - reported >= kProgressStep) {
        reportProgress(progress_, {.Activity = std::string(kSearching), .Path = {}, .Done = pos, .Total = image_.Size});
        reported = pos;
      }
      // A lost block is passed over whole, with the rest of its range: none of it can be a header.
      if (rangeLost(image_.Lost, pos, kBlock)) {
        const auto lost = firstEndingAfter(*image_.Lost, pos);
        pos = roundUp(lost->Offset + lost->Length);
        continue;
      }
      const std::optional<foundHeader> found = TRY(headerAt(pos));
      if (!found) {
        pos += kBlock;  // not a header: look for the next one
        continue;
      }
      if (found->Entry) entries.push_back(*found->Entry);
      pos = found->Next;
    }
    reportProgress(progress_,
                   {.Activity = std::string(kSearching), .Path = {}, .Done = image_.Size, .Total = image_.Size});
    return entries;
  }

 private:
  bool readable(std::int64_t offset, std::int64_t length) const {
    return offset >= 0 && length >= 0 && offset <= image_.Size - length && !rangeLost(image_.Lost, offset, length);
  }

  // The entry whose header block stands at pos, when the block is a valid header and the entry
  // (with its pax records, when it has them) fits the image.
  Result<std::optional<foundHeader>> headerAt(std::int64_t pos) {
    const ByteView block = TRY(window_.block(pos));
    if (!hasUstarMagic(block)) return std::nullopt;
    Result<tarEntry> decoded = decodeTarBlock(block, {});
    if (!decoded) return std::nullopt;
    if (decoded->Typeflag == 'x') return paxEntryAt(pos, decoded->Header.Size);
    return entryAt(std::move(*decoded), pos + kBlock);
  }

  // A pax header and the header it belongs to: both must be whole, or neither counts.
  Result<std::optional<foundHeader>> paxEntryAt(std::int64_t pos, std::int64_t paxSize) {
    const std::int64_t recordsAt = pos + kBlock;
    if (paxSize < 1 || paxSize > kMaxPaxSize || !readable(recordsAt, paxSize)) return std::nullopt;
    std::string text(static_cast<std::size_t>(paxSize), '\0');
    const std::size_t n =
        TRY(image_.File->readAt(MutableByteView(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), recordsAt));
    if (n < text.size()) return std::nullopt;
    Result<std::vector<paxRecord>> records = parsePaxRecords(text);
    if (!records) return std::nullopt;

    const std::int64_t headerPos = recordsAt + roundUp(paxSize);
    if (!readable(headerPos, kBlock)) return std::nullopt;
    const ByteView block = TRY(window_.block(headerPos));
    if (!hasUstarMagic(block)) return std::nullopt;
    Result<tarEntry> decoded = decodeTarBlock(block, *records);
    if (!decoded || decoded->Typeflag == 'x') return std::nullopt;
    return entryAt(std::move(*decoded), headerPos + kBlock);
  }

  std::optional<foundHeader> entryAt(tarEntry decoded, std::int64_t dataOffset) const {
    tarHeader& header = decoded.Header;
    const bool directory = header.Type == tarEntryType::directory;
    // A folder has no data whatever its size says, as the TAR reader takes it.
    const std::int64_t stored = directory ? 0 : header.Size;
    if (stored > image_.Size - dataOffset) return std::nullopt;  // not a header of this stream
    if (directory && header.Name.ends_with('/')) header.Name.pop_back();
    return foundHeader{
        .Entry =
            salvagedTarEntry{
                .Name = std::move(header.Name), .Type = header.Type, .Size = stored, .DataOffset = dataOffset},
        .Next = dataOffset + roundUp(stored)};
  }

  const Context& ctx_;
  const tarImage& image_;
  const progressFunc& progress_;
  blockWindow window_;
};

}  // namespace

bool rangeLost(const byteRanges* lost, std::int64_t offset, std::int64_t length) {
  if (lost == nullptr || length <= 0) return false;
  const auto it = firstEndingAfter(*lost, offset);
  return it != lost->end() && it->Offset < offset + length;
}

Result<std::vector<salvagedTarEntry>> walkDamagedTar(const Context& ctx, const tarImage& image,
                                                     const progressFunc& progress) {
  damagedTarWalk walk(ctx, image, progress);
  return walk.run();
}

Result<std::vector<salvagedTarEntry>> walkDamagedTars(const Context& ctx, std::span<const tarImage> images,
                                                      const progressFunc& progress) {
  std::vector<salvagedTarEntry> all;
  for (const tarImage& image : images) {
    std::vector<salvagedTarEntry> found = TRY(walkDamagedTar(ctx, image, progress));
    all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  const auto key = [](const salvagedTarEntry& e) { return std::tie(e.DataOffset, e.Name, e.Size, e.Type); };
  std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::vector<imageChoice> readableChoices(std::span<const tarImage> images, std::int64_t offset, std::int64_t length) {
  std::vector<imageChoice> choices;
  for (std::size_t i = 0; i < images.size(); ++i)
    if (offset <= images[i].Size - length && !rangeLost(images[i].Lost, offset, length)) choices.push_back({i});
  if (!choices.empty() || images.size() < 2) return choices;
  imageChoice together;
  for (std::size_t i = 0; i < images.size(); ++i)
    if (offset <= images[i].Size - length) together.push_back(i);
  if (together.size() > 1 && heldBy(images, together, offset, length)) choices.push_back(std::move(together));
  return choices;
}

Result<std::string> streamRange(const Context& ctx, std::span<const tarImage> images, const imageChoice& choice,
                                std::int64_t offset, std::int64_t length, Writer* out,
                                const std::function<void(std::int64_t)>& onBytes, Bytes& buffer) {
  if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
  crypto::Sha256 sha;
  const std::int64_t end = offset + length;
  for (std::int64_t pos = offset; pos < end;) {
    TRY(ctx.err());
    const std::optional<piece> p = pieceAt(images, choice, pos, end);
    if (!p) return Error("Úsek poškodeného balíka sa nedá prečítať");
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(p->End - pos, static_cast<std::int64_t>(buffer.size())));
    const MutableByteView block = MutableByteView(buffer).first(want);
    const std::size_t n = TRY(images[p->Image].File->readAt(block, pos));
    if (n < want) return errorf("%w: %s", errTarTruncated, images[p->Image].File->path());
    sha.update(block);
    if (out != nullptr) TRY(out->write(block));
    if (onBytes) onBytes(static_cast<std::int64_t>(n));
    pos += static_cast<std::int64_t>(n);
  }
  return hexEncode(sha.finish());
}

}  // namespace custodex
