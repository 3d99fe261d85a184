// Reading package files from a disc that may be damaged. Old discs have sectors that no longer read
// (scratches, dye decay): a read that touches one fails with an I/O error, and a plain read would
// end there and lose the whole package. Here a failing block is tried again a few times and then
// read sector by sector; a sector that still fails is given as zero bytes and remembered as a hole,
// so that the caller gets every byte the disc still gives and knows exactly which bytes it lacks.
// Two damaged copies of the same package (one per set) are joined by filling the holes of one
// with the bytes the other holds there.
//
// Nothing here proves anything: a copy with holes, or even one without, is only trusted once its
// size and digest match the manifest, or file by file by the digests of its own record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/io.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "platform/dir.hpp"
#include "platform/file.hpp"

namespace custodex {

// A run of bytes of a file: [Offset, Offset + Length).
struct byteRange {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  std::int64_t end() const { return Offset + Length; }
  bool operator==(const byteRange&) const = default;
};
// Sorted, disjoint, adjacent runs merged; no empty run.
using byteRanges = std::vector<byteRange>;

// Adds a run (empty ones are ignored), keeping the list sorted, disjoint and merged.
void addRange(byteRanges& ranges, byteRange range);
// The bytes in a or in b.
byteRanges rangesUnion(const byteRanges& a, const byteRanges& b);
// The bytes in both a and b.
byteRanges rangesIntersection(const byteRanges& a, const byteRanges& b);
// The bytes of a that are not in b.
byteRanges rangesWithout(const byteRanges& a, const byteRanges& b);
// True when any byte of range lies in ranges.
bool rangesOverlap(const byteRanges& ranges, byteRange range);
// The number of bytes the runs cover.
std::int64_t rangesLength(const byteRanges& ranges);

// The optical sector: damage is found and skipped in sectors.
inline constexpr std::int64_t kMediumSector = 2048;
// The largest read of a healthy stretch: the package reader's block, so a healthy disc streams as
// fast as before, and a failing block costs at most 512 sector reads.
inline constexpr std::int64_t kMediumBlock = std::int64_t{1} << 20;
// How many times a failing block is read again before it is taken apart into sectors. A drive
// already retries a bad sector on its own for seconds before it reports it, so a few more passes
// catch a marginal sector that reads on a later try, and each further pass over a dead one only
// costs that time again.
inline constexpr int kMediumBlockRetries = 2;

// True for a read that failed because the medium could not give the bytes (EIO and its kin on
// Linux; the CRC, sector-not-found, read-fault and device errors on Windows), not for a missing
// file, a refused access, a missing disc or a cancellation.
bool isMediumReadError(const Error& err);

// Reads a file of a possibly damaged medium front to back, in blocks of at most kMediumBlock. A block
// whose read fails with a medium read error is tried again kMediumBlockRetries times, then read
// sector by sector, each sector once (the block's tries already went over them); a sector that
// still fails is given as zero bytes and recorded as a hole. A healthy medium costs one read per
// block and nothing more; give it buffers aligned to kDeviceAlignment (device_blocks.hpp), or a
// file system that passes reads through uncached splits each block in two. Bytes past the end of a file shorter
// than expectedSize are a hole too, and never more than expectedSize bytes are given. The context is
// tested before every read of the file; onProgress hears the bytes given so far after every block
// and after every sector read around damage, so that a person sees the work go on.
class damagedMediumReader final : public Reader {
 public:
  damagedMediumReader(Context ctx, fileHandle& file, std::int64_t expectedSize,
                      std::function<void(std::int64_t)> onProgress = {})
      : ctx_(std::move(ctx)), file_(file), size_(expectedSize), onProgress_(std::move(onProgress)) {}

  Result<std::size_t> read(MutableByteView buffer) override;

  // The runs given as zeros because they could not be read, so far.
  const byteRanges& holes() const { return holes_; }
  // The bytes given so far.
  std::int64_t position() const { return position_; }

 private:
  Result<std::size_t> readBlock(MutableByteView block);
  Result<std::size_t> readSectors(MutableByteView block);
  void giveHole(MutableByteView bytes, std::int64_t offset);

  Context ctx_;
  fileHandle& file_;
  std::int64_t size_;
  std::function<void(std::int64_t)> onProgress_;
  std::int64_t position_ = 0;
  bool fileEnded_ = false;  // the file ended before size_: the rest is a hole
  byteRanges holes_;
};

// A package file read from a medium into a local file, with its holes.
struct mediumCopy {
  std::filesystem::path Name;  // below the folder it was copied into
  std::int64_t Size = 0;
  byteRanges Holes;
};

// Copies source (on the medium) to a new file `name` below `into` (created exclusively, 0600,
// flushed) through damagedMediumReader: holes are zeros in the copy and listed in the result.
// Progress reports activity, an empty path, the bytes copied and expectedSize. A source that is no
// regular file fails with "Neplatný typ alebo veľkosť balíka". A failure of the target storage, a
// failure to open or read the source other than damage, or a cancellation is an error; the
// unfinished copy is then removed.
Result<mediumCopy> copyFromMedium(const Context& ctx, const std::filesystem::path& source, const dirHandle& into,
                                  const std::filesystem::path& name, std::int64_t expectedSize,
                                  const progressFunc& progress, std::string_view activity);

// Fills the holes of `target` (a copy below dir) with the bytes that `donor` (another copy of the
// same file below dir, of the same Size) holds there, in place, flushed; returns target with holes
// now only where both copies have holes. Where both copies have bytes they may still differ (changed
// bytes leave no hole): that is for the salvage and the package's digest to judge.
Result<mediumCopy> fillHoles(const Context& ctx, const dirHandle& dir, mediumCopy target, const mediumCopy& donor);

}  // namespace custodex
