/*
 * Groups the planned chunk entries by source file, then reads each source once and writes the
 * digests straight into the caller's entries. A block read for a part feeds both that part's hash
 * and the whole file's, so no byte is read twice.
 */
#include "package/split_hash.hpp"

#include <map>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "package/checked_source.hpp"
#include "package/exact_read.hpp"

namespace custodex {
namespace {

// The chunk entries of one split source, in part order.
using splitParts = std::vector<contentEntry*>;

// The plan puts the parts of a file into consecutive packages, so plan order is part order.
std::map<int, splitParts> chunksBySource(std::vector<plannedPackage>& packages) {
  // The lists point into the packages' entry vectors, which must not grow or shrink while this map
  // is in use.
  std::map<int, splitParts> bySource;
  for (plannedPackage& package : packages)
    for (plannedEntry& entry : package.Entries)
      if (entry.Content.Kind == kEntryChunk) bySource[entry.Source].push_back(&entry.Content);
  return bySource;
}

// One counter serves all sources, so Done keeps rising from one file to the next.
struct hashProgress {
  const progressFunc& Report;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
};

// Reads the parts one after another from the file's current position into the whole-file digest
// and a digest per part; returns the whole file's digest text.
Result<std::string> hashParts(const Context& ctx, fileHandle& file, const splitParts& parts, hashProgress& counter,
                              MutableByteView buffer) {
  // Covers exactly what the parts cover: with parts of 100 and 50 bytes it takes 150 bytes, while
  // the part digests take bytes 0-99 and 100-149.
  crypto::Sha256 whole;
  for (contentEntry* part : parts) {
    operationReader reader(ctx, file, [&](std::int64_t n) {
      counter.Done += n;
      reportProgress(counter.Report, progressEvent{.Activity = "Kontrolujem veľké súbory",
                                                   .Path = part->Path,
                                                   .Done = counter.Done,
                                                   .Total = counter.Total});
    });
    crypto::Sha256 partDigest;
    auto read = readExactly(reader, part->SizeBytes, buffer, [&](ByteView block) -> Result<> {
      whole.update(block);
      partDigest.update(block);
      return {};
    });
    if (!read) return errorf("Čítanie veľkého súboru: %w", read.error());
    part->Sha256 = hexEncode(partDigest.finish());
  }
  return hexEncode(whole.finish());
}

Result<> hashSource(const Context& ctx, const sourceItem& item, const splitParts& parts, hashProgress& counter,
                    MutableByteView buffer) {
  fileHandle file = TRY(checkedSource(item));
  const std::string wholeDigest = TRY(hashParts(ctx, file, parts, counter, buffer));
  // Both calls run before either result is tested, so the file is closed even when info() fails.
  auto after = file.info();
  auto closed = file.close();
  TRY(after);
  TRY(closed);
  // Checked before FileSha256 is set. The parts' own Sha256 values are already written by then, so
  // after a failure the entries may be partly filled.
  if (!sameSizeAndTime(item.info, *after)) return Error("Veľký zdrojový súbor sa počas kontroly zmenil");
  for (contentEntry* part : parts) part->FileSha256 = wholeDigest;
  return {};
}

}  // namespace

Result<> hashSplitSources(const Context& ctx, const sourcePlan& plan, std::vector<plannedPackage>& packages,
                          const progressFunc& progress) {
  const std::map<int, splitParts> bySource = chunksBySource(packages);
  hashProgress counter{.Report = progress};
  // A separate pass first, so that the total is known at the first report and a source that cannot
  // be looked up fails before any file is read.
  for (const auto& [source, parts] : bySource) counter.Total += TRY(sourceAt(plan, source))->info.Size;

  Bytes buffer(kSourceBlock);
  for (const auto& [source, parts] : bySource)
    TRY(hashSource(ctx, *TRY(sourceAt(plan, source)), parts, counter, buffer));
  return {};
}

}  // namespace custodex
