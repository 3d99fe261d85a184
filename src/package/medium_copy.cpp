#include "package/medium_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "package/device_blocks.hpp"
#include "platform/paths.hpp"

namespace custodex {

void addRange(byteRanges& ranges, byteRange range) {
  if (range.Length <= 0) return;
  // The first run that ends at or after the new one's start may touch it; so may those after it
  // that start at or before its end.
  auto first = std::lower_bound(ranges.begin(), ranges.end(), range.Offset,
                                [](const byteRange& r, std::int64_t at) { return r.end() < at; });
  auto last = first;
  std::int64_t start = range.Offset;
  std::int64_t end = range.end();
  while (last != ranges.end() && last->Offset <= end) {
    start = std::min(start, last->Offset);
    end = std::max(end, last->end());
    ++last;
  }
  first = ranges.erase(first, last);
  ranges.insert(first, byteRange{.Offset = start, .Length = end - start});
}

byteRanges rangesUnion(const byteRanges& a, const byteRanges& b) {
  byteRanges out = a;
  for (const byteRange& r : b) addRange(out, r);
  return out;
}

byteRanges rangesIntersection(const byteRanges& a, const byteRanges& b) {
  byteRanges out;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    const std::int64_t start = std::max(i->Offset, j->Offset);
    const std::int64_t end = std::min(i->end(), j->end());
    if (start < end) addRange(out, {.Offset = start, .Length = end - start});
    if (i->end() < j->end())
      ++i;
    else
      ++j;
  }
  return out;
}

byteRanges rangesWithout(const byteRanges& a, const byteRanges& b) {
  byteRanges out;
  auto j = b.begin();
  for (const byteRange& r : a) {
    std::int64_t at = r.Offset;
    while (j != b.end() && j->end() <= at) ++j;
    for (auto k = j; k != b.end() && k->Offset < r.end(); ++k) {
      if (k->Offset > at) addRange(out, {.Offset = at, .Length = k->Offset - at});
      at = std::max(at, k->end());
    }
    if (at < r.end()) addRange(out, {.Offset = at, .Length = r.end() - at});
  }
  return out;
}

bool rangesOverlap(const byteRanges& ranges, byteRange range) {
  if (range.Length <= 0) return false;
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), range.Offset,
                                   [](const byteRange& r, std::int64_t at) { return r.end() <= at; });
  return it != ranges.end() && it->Offset < range.end();
}

std::int64_t rangesLength(const byteRanges& ranges) {
  std::int64_t total = 0;
  for (const byteRange& r : ranges) total += r.Length;
  return total;
}

bool isMediumReadError(const Error& err) {
  const systemError* cause = as<systemError>(err);
  if (cause == nullptr || cause->Op != "read") return false;
  switch (cause->Code) {
    case EIO:      // what a file system reports for a sector it could not read
    case ENODATA:  // a medium error of the block layer, passed on by some file systems as it is
#ifdef EREMOTEIO
    case EREMOTEIO:  // the drive itself reported a failure of the target (a critical target error)
#endif
      return true;
    default:
      return false;
  }
}

namespace {

// One read of the file at offset, refused once the context is cancelled: a person who cancels waits
// for at most the read already under way.
Result<std::size_t> readAtOnce(const Context& ctx, fileHandle& file, MutableByteView bytes, std::int64_t offset) {
  TRY(ctx.err());
  return file.readAt(bytes, offset);
}

}  // namespace

Result<std::size_t> damagedMediumReader::read(MutableByteView buffer) {
  TRY(ctx_.err());
  const std::int64_t left = size_ - position_;
  if (left <= 0 || buffer.empty()) return std::size_t{0};
  const std::size_t want =
      static_cast<std::size_t>(std::min({left, kMediumBlock, static_cast<std::int64_t>(buffer.size())}));
  MutableByteView block = buffer.first(want);
  if (fileEnded_) {
    giveHole(block, position_);
  } else {
    const std::size_t got = TRY(readBlock(block));
    // A file shorter than it should be: what it lacks is a hole like any other.
    if (got < want) {
      fileEnded_ = true;
      giveHole(block.subspan(got), position_ + static_cast<std::int64_t>(got));
    }
  }
  position_ += static_cast<std::int64_t>(want);
  if (onProgress_) onProgress_(position_);
  return want;
}

// The block at position_ read whole, or, after a few failed tries, sector by sector; returns the
// bytes the file still had there (fewer than the block only where the file ends).
Result<std::size_t> damagedMediumReader::readBlock(MutableByteView block) {
  Result<std::size_t> got = readAtOnce(ctx_, file_, block, position_);
  for (int retry = 0; retry < kMediumBlockRetries && !got && isMediumReadError(got.error()); ++retry)
    got = readAtOnce(ctx_, file_, block, position_);
  if (got) return got;
  if (!isMediumReadError(got.error())) return got.error();
  return readSectors(block);
}

Result<std::size_t> damagedMediumReader::readSectors(MutableByteView block) {
  std::size_t done = 0;
  while (done < block.size()) {
    const std::int64_t at = position_ + static_cast<std::int64_t>(done);
    // Sectors lie at multiples of the sector size in the file, whatever the caller's buffers are.
    const std::int64_t sectorEnd = (at / kMediumSector + 1) * kMediumSector;
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::int64_t>(sectorEnd - at, static_cast<std::int64_t>(block.size() - done)));
    MutableByteView sector = block.subspan(done, length);
    const Result<std::size_t> got = readAtOnce(ctx_, file_, sector, at);
    if (got) {
      done += *got;
      if (*got < length) return done;
    } else {
      if (!isMediumReadError(got.error())) return got.error();
      giveHole(sector, at);
      done += length;
    }
    if (onProgress_) onProgress_(at + static_cast<std::int64_t>(length));
  }
  return done;
}

void damagedMediumReader::giveHole(MutableByteView bytes, std::int64_t offset) {
  std::memset(bytes.data(), 0, bytes.size());
  addRange(holes_, {.Offset = offset, .Length = static_cast<std::int64_t>(bytes.size())});
}

namespace {

// The copy's bytes, streamed from the medium into out and flushed.
Result<byteRanges> copyInto(const Context& ctx, fileHandle& in, fileHandle& out, std::int64_t expectedSize,
                            const progressFunc& progress, std::string_view activity) {
  damagedMediumReader reader(ctx, in, expectedSize, [&](std::int64_t done) {
    reportProgress(progress, {.Activity = std::string(activity), .Path = {}, .Done = done, .Total = expectedSize});
  });
  // Aligned as a device wants it: where reads bypass the system's cache (a disc mounted so, or a
  // file system that passes every read through), a buffer that straddles one more page than needed
  // makes the system split each block into two requests.
  const std::vector<deviceBlock> blocks = makeDeviceBlocks(1, static_cast<std::size_t>(kMediumBlock));
  const MutableByteView buffer(blocks.front().get(), static_cast<std::size_t>(kMediumBlock));
  for (;;) {
    const std::size_t n = TRY(reader.read(buffer));
    if (n == 0) break;
    TRY(out.write(ByteView(buffer).first(n)));
  }
  TRY(out.sync());
  return reader.holes();
}

}  // namespace

Result<mediumCopy> copyFromMedium(const Context& ctx, const std::filesystem::path& source, const dirHandle& into,
                                  const std::filesystem::path& name, std::int64_t expectedSize,
                                  const progressFunc& progress, std::string_view activity) {
  TRY(ctx.err());
  fileHandle in = TRY(openRead(source));
  // Anything but a file (a folder, a named pipe) would read as nothing and pass for one long hole.
  const fileInfo info = TRY(in.info());
  if (!info.isRegular()) return Error("Neplatný typ alebo veľkosť balíka");
  fileHandle out = TRY(createExclusive(into, name, kFileMode));
  reportProgress(progress, {.Activity = std::string(activity), .Path = {}, .Done = 0, .Total = expectedSize});
  const Result<byteRanges> holes = copyInto(ctx, in, out, expectedSize, progress, activity);
  const Result<> closed = out.close();
  if (auto err = joinErrors({errorOf(holes), errorOf(closed)})) {
    // A half-made copy would only stand in the way of the next try; the error already says why.
    (void)removeFile(into, name);
    return *err;
  }
  return mediumCopy{.Name = name, .Size = expectedSize, .Holes = *holes};
}

namespace {

// Copies the runs from donor into target at the same offsets.
Result<> copyRuns(const Context& ctx, fileHandle& donor, fileHandle& target, const byteRanges& runs) {
  Bytes buffer(static_cast<std::size_t>(kMediumBlock));
  for (const byteRange& run : runs) {
    TRY(target.seek(run.Offset));
    for (std::int64_t done = 0; done < run.Length;) {
      TRY(ctx.err());
      const std::size_t want = static_cast<std::size_t>(std::min(run.Length - done, kMediumBlock));
      const std::size_t got = TRY(donor.readAt(MutableByteView(buffer).first(want), run.Offset + done));
      if (got < want) return errorf("Kópia balíka %q je kratšia ako %d bajtov", donor.path(), run.end());
      TRY(target.write(ByteView(buffer).first(want)));
      done += static_cast<std::int64_t>(want);
    }
  }
  return target.sync();
}

}  // namespace

Result<mediumCopy> fillHoles(const Context& ctx, const dirHandle& dir, mediumCopy target, const mediumCopy& donor) {
  TRY(ctx.err());
  if (target.Size != donor.Size) return Error("Kópie balíka majú rôznu veľkosť");
  const byteRanges filled = rangesWithout(target.Holes, donor.Holes);
  if (filled.empty()) return target;
  fileHandle from = TRY(openRead(dir, donor.Name));
  fileHandle to = TRY(openWrite(dir, target.Name));
  const Result<> copied = copyRuns(ctx, from, to, filled);
  const Result<> closed = to.close();
  if (auto err = joinErrors({errorOf(copied), errorOf(closed)})) return *err;
  target.Holes = rangesIntersection(target.Holes, donor.Holes);
  return target;
}

}  // namespace custodex
