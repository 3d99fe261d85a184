#include "formats/tar/tar_reader.hpp"

#include <algorithm>
#include <array>

#include "base/format.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_decode.hpp"

namespace custodex {
namespace {

using block = std::array<std::uint8_t, kTarBlockSize>;

// Extended headers of our own and of the tools hold a few short records, and a GNU long name is one
// path; anything larger is not a header we could use and is not worth holding in memory.
constexpr std::int64_t kMaxPaxHeaderSize = 1 << 20;
constexpr std::int64_t kMaxLongNameSize = 1 << 20;
constexpr std::size_t kSkipBufferSize = 1 << 20;

std::int64_t paddingOf(std::int64_t size) {
  const auto blockSize = static_cast<std::int64_t>(kTarBlockSize);
  return (blockSize - size % blockSize) % blockSize;
}

bool allZero(const block& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

// One whole block, or none when the stream ends exactly at a block boundary.
Result<std::optional<block>> readBlock(Reader& in) {
  block b;
  const std::size_t n = TRY(readFull(in, b));
  if (n == 0) return std::nullopt;
  if (n < b.size()) return errTarTruncated;
  return b;
}

// The second zero block of the end marker; the first one has just been read. Other readers take a
// lone zero block at the end of the stream as the end too.
Result<> readEndMarker(Reader& in, tarReadMode mode) {
  const std::optional<block> second = TRY(readBlock(in));
  if (!second && mode == tarReadMode::lenient) return {};
  if (!second) return errorf("%w: neúplná značka konca", errTarTruncated);
  if (!allZero(*second)) return Error("Poškodený archív TAR: za prázdnym blokom nasledujú údaje");
  return {};
}

}  // namespace

template <class T>
Result<T> tarReader::remember(Result<T> result) {
  if (!result) broken_ = result.error();
  return result;
}

Result<std::optional<tarEntry>> tarReader::next() {
  if (broken_) return *broken_;
  return remember(readEntry());
}

Result<std::size_t> tarReader::read(MutableByteView buffer) {
  if (broken_) return *broken_;
  return remember(readData(buffer));
}

Result<std::int64_t> tarReader::skipHole() {
  if (broken_) return *broken_;
  if (!sparse_) return 0;
  const std::int64_t end = holeEnd();
  if (end <= position_) return 0;
  const std::int64_t hole = end - position_;
  position_ = end;
  return hole;
}

// A reader of the current entry's data as stored, for the sparse map that leads it.
class tarReader::storedData final : public Reader {
 public:
  explicit storedData(tarReader& tar) : tar_(tar) {}
  Result<std::size_t> read(MutableByteView buffer) override { return tar_.readStored(buffer); }

 private:
  tarReader& tar_;
};

Result<std::size_t> tarReader::readData(MutableByteView buffer) {
  return sparse_ ? readSparse(buffer) : readStored(buffer);
}

Result<std::size_t> tarReader::readStored(MutableByteView buffer) {
  if (remaining_ == 0 || buffer.empty()) return 0;
  const auto want =
      static_cast<std::size_t>(std::min<std::int64_t>(remaining_, static_cast<std::int64_t>(buffer.size())));
  const std::size_t n = TRY(in_.read(buffer.first(want)));
  if (n == 0) return errTarTruncated;
  remaining_ -= static_cast<std::int64_t>(n);
  return n;
}

// Where the zeros at the current position of a sparse entry end: at the next segment's start, or at
// the real size after the last segment. Not beyond the position while it lies inside a segment.
std::int64_t tarReader::holeEnd() {
  const std::vector<sparseSegment>& map = *sparse_;
  while (segment_ < map.size() && position_ == map[segment_].Offset + map[segment_].Length) ++segment_;
  return segment_ < map.size() ? map[segment_].Offset : realSize_;
}

// The real file: zeros up to the next segment, then the segment's stored bytes, and zeros after the
// last one up to the real size. The map was checked against the stored size when the entry began.
Result<std::size_t> tarReader::readSparse(MutableByteView buffer) {
  const std::vector<sparseSegment>& map = *sparse_;
  const std::int64_t zerosEnd = holeEnd();
  const auto fit = [&](std::int64_t limit) {
    return static_cast<std::size_t>(
        std::min<std::int64_t>(limit - position_, static_cast<std::int64_t>(buffer.size())));
  };
  std::size_t n = 0;
  if (position_ < zerosEnd) {
    n = fit(zerosEnd);
    std::fill_n(buffer.begin(), n, std::uint8_t{0});
  } else if (segment_ < map.size()) {
    n = TRY(readStored(buffer.first(fit(map[segment_].Offset + map[segment_].Length))));
  }
  position_ += static_cast<std::int64_t>(n);
  return n;
}

Result<> tarReader::skip(std::int64_t count) {
  if (count > 0 && scratch_.empty()) scratch_.resize(kSkipBufferSize);
  while (count > 0) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(scratch_.size())));
    const std::size_t n = TRY(in_.read(MutableByteView(scratch_).first(want)));
    if (n == 0) return errTarTruncated;
    count -= static_cast<std::int64_t>(n);
  }
  return {};
}

Result<std::optional<tarEntry>> tarReader::readEntry() {
  if (ended_) return std::nullopt;
  TRY(skip(remaining_ + padding_));
  remaining_ = padding_ = 0;
  sparse_.reset();

  const bool lenient = mode_ == tarReadMode::lenient;
  std::optional<std::vector<paxRecord>> pax;  // from an "x" header, for the entry after it
  std::optional<std::string> longName;        // from GNU "L" and "K" records, likewise
  std::optional<std::string> longLink;
  for (;;) {
    const bool pending = pax || longName || longLink;
    const std::optional<block> header = TRY(readBlock(in_));
    if (!header && lenient && !pending) {
      ended_ = true;
      return std::nullopt;
    }
    if (!header) return errorf("%w: chýba značka konca", errTarTruncated);
    if (allZero(*header)) {
      TRY(readEndMarker(in_, mode_));
      if (pax) return Error("Poškodená rozšírená hlavička pax: chýba položka, ku ktorej patrí");
      if (pending) return Error("Poškodený dlhý názov GNU: chýba položka, ku ktorej patrí");
      ended_ = true;
      return std::nullopt;
    }
    // pax records belong to the entry proper, never to a long name between them and it.
    const char flag = static_cast<char>((*header)[tarField::kTypeflag.Offset]);
    const bool longRecord = lenient && (flag == 'L' || flag == 'K');
    const std::span<const paxRecord> records =
        pax && !longRecord ? std::span<const paxRecord>(*pax) : std::span<const paxRecord>();
    tarEntry entry = TRY(decodeTarBlock(*header, records, mode_));
    if (longRecord) {
      if (entry.Header.Size > kMaxLongNameSize) return Error("Dlhý názov GNU je príliš veľký");
      std::string text = TRY(readSpecial(entry.Header.Size));
      text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
      (entry.Typeflag == 'L' ? longName : longLink) = std::move(text);
      continue;
    }
    if (entry.Typeflag != 'x') {
      remaining_ = entry.Header.Size;
      padding_ = paddingOf(entry.Header.Size);
      if (lenient) {
        if (longName) entry.Header.Name = std::move(*longName);
        if (longLink) entry.LinkName = std::move(*longLink);
        const bool regularFlag = entry.Typeflag == '0' || entry.Typeflag == '\0';
        // What old tars meant by a regular entry named with a trailing "/", as GNU tar and bsdtar take it.
        if (regularFlag && entry.Header.Name.ends_with('/')) entry.Header.Type = tarEntryType::directory;
        if (entry.Typeflag == 'S') {
          TRY(expandOldGnuSparse(entry, *header));
        } else if (entry.Header.Type == tarEntryType::sparse && regularFlag) {
          const std::optional<gnuSparseFile> file = TRY(gnuSparseFileOf(records));
          if (file) TRY(expandSparse(entry, *file));
        }
      }
      // A folder has no data, whatever its size field says: GNU tar, bsdtar and the others read the
      // next header right after a folder's, so skipping "its" data here would swallow the entries
      // that follow. The size stays in the header for callers that refuse such folders.
      if (entry.Header.Type == tarEntryType::directory) remaining_ = padding_ = 0;
      return entry;
    }
    if (pax) return Error("Poškodená rozšírená hlavička pax: nasleduje ďalšia rozšírená hlavička");
    if (entry.Header.Size > kMaxPaxHeaderSize) return Error("Rozšírená hlavička pax je príliš veľká");
    pax = TRY(parsePaxRecords(TRY(readSpecial(entry.Header.Size))));
  }
}

// The whole data of a pax header or a GNU long name, with its padding; the caller has bounded size.
Result<std::string> tarReader::readSpecial(std::int64_t size) {
  std::string data(static_cast<std::size_t>(size), '\0');
  const std::size_t n = TRY(readFull(in_, MutableByteView(reinterpret_cast<std::uint8_t*>(data.data()), data.size())));
  if (n < data.size()) return errTarTruncated;
  TRY(skip(paddingOf(size)));
  return data;
}

// Turns a GNU "S" entry into the regular file it stands for, reading the extension blocks of its
// map that stand between its header and its data.
Result<> tarReader::expandOldGnuSparse(tarEntry& entry, ByteView header) {
  oldGnuSparseMap part = TRY(oldGnuSparseOf(header));
  while (part.Extended) {
    const std::optional<block> extension = TRY(readBlock(in_));
    if (!extension) return errTarTruncated;
    part.Extended = TRY(addOldGnuExtension(*extension, part.Map));
  }
  return expandSparse(
      entry, gnuSparseFile{.Name = {}, .RealSize = part.RealSize, .MapInData = false, .Map = std::move(part.Map)});
}

// Turns a pax-format sparse entry into the regular file it stands for; its stored data is left to
// readSparse.
Result<> tarReader::expandSparse(tarEntry& entry, const gnuSparseFile& file) {
  std::vector<sparseSegment> map = file.Map;
  if (file.MapInData) {
    storedData stored(*this);
    std::int64_t consumed = 0;
    map = TRY(readSparseMap(stored, remaining_, consumed));
  }
  TRY(checkSparseMap(map, file.RealSize, remaining_));
  if (!file.Name.empty()) entry.Header.Name = file.Name;
  entry.Header.Size = realSize_ = file.RealSize;
  entry.Header.Type = tarEntryType::regular;
  entry.Sparse = true;
  sparse_ = std::move(map);
  segment_ = 0;
  position_ = 0;
  return {};
}

}  // namespace custodex
