/*
 * Joins the parts of large files inside the work folder in two phases. While packages are read,
 * appendChunk writes each part at its offset into the file's temporary and records it in the
 * caller's assembly map. Afterwards reassembleFiles walks that map, reads each complete temporary
 * back and renames it to its archive path when length and SHA-256 agree. A part is recorded only
 * after its bytes are flushed and its length is checked, so the map never claims a part whose
 * write failed.
 */
#include "restore/restore_assembly.hpp"

#include <optional>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"
#include "restore/restore_publish.hpp"

namespace custodex {
namespace {

struct readBack {
  std::int64_t Bytes = 0;
  std::string Sha256;
};

// Reads the temporary file to its end, hashing it and reporting every block against the file size.
Result<readBack> readAssembled(const Context& ctx, const dirHandle& work, const assembly& file,
                               const progressFunc& progress, MutableByteView buffer) {
  fileHandle in = TRY(openRead(work, pathFromText(file.Temp)));
  readBack result;
  crypto::Sha256 sha;
  operationReader reader(ctx, in);
  // The loop sits in a lambda so that its TRY leaves only the lambda: the file is still closed
  // below, and a read error and a close error are reported together.
  const Result<> reading = [&]() -> Result<> {
    for (;;) {
      const std::size_t n = TRY(reader.read(buffer));
      if (n == 0) return {};
      sha.update(ByteView(buffer).first(n));
      result.Bytes += static_cast<std::int64_t>(n);
      reportProgress(progress, {.Activity = "Overujem spojený veľký súbor",
                                .Path = file.Entry.Path,
                                .Done = result.Bytes,
                                .Total = file.Entry.FileSize});
    }
  }();
  const Result<> closing = in.close();
  if (auto err = joinErrors({errorOf(reading), errorOf(closing)})) return *err;
  result.Sha256 = hexEncode(sha.finish());
  return result;
}

// Finds the file's assembly or starts one. The temporary is created before the map entry, so a
// failed creation leaves no assembly behind. The returned pointer stays valid while further files
// are added, because std::map does not move its elements.
Result<assembly*> assemblyFor(const dirHandle& work, assemblyMap& assemblies, const contentEntry& entry) {
  if (auto it = assemblies.find(entry.FileID); it != assemblies.end()) return &it->second;
  const std::string temp = std::string(kRestoreMetaFolder) + "/assembled-" + entry.FileID;
  fileHandle created = TRY(createExclusive(work, pathFromText(temp), kFileMode));
  TRY(created.close());
  return &assemblies.emplace(entry.FileID, assembly{.Entry = entry, .Parts = {}, .Temp = temp}).first->second;
}

}  // namespace

Result<> appendChunk(const Context& ctx, const dirHandle& work, assemblyMap& assemblies, const contentEntry& entry,
                     const std::filesystem::path& source, MutableByteView buffer) {
  assembly& file = *TRY(assemblyFor(work, assemblies, entry));
  fileHandle in = TRY(openRead(work, source));
  Result<fileHandle> out = openWrite(work, pathFromText(file.Temp));
  if (!out) {
    (void)in.close();  // the open error is the one to report
    return out.error();
  }
  // The offset makes arrival order irrelevant: with parts of 10 bytes, part 3 goes to offset 20
  // even when part 2 has not come yet.
  const Result<std::int64_t> positioned = out->seek(entry.Offset);
  // Starts as a success, so a failed seek is reported alone, without a second error for a copy
  // that never ran.
  Result<std::int64_t> copied = 0;
  if (positioned) {
    operationReader reader(ctx, in);
    copied = copyBytes(*out, reader, -1, buffer);
  }
  const Result<> sourceClosed = in.close();
  // Each part reaches stable storage before it is recorded: the source part is removed right after.
  const Result<> flushed = out->sync();
  const Result<> closed = out->close();
  if (auto err =
          joinErrors({errorOf(positioned), errorOf(copied), errorOf(sourceClosed), errorOf(flushed), errorOf(closed)}))
    return *err;
  // A part of the wrong length returns here, before it is recorded and before its source is
  // removed.
  if (*copied != entry.SizeBytes) return Error("Neúplná časť pri spájaní");
  file.Parts[entry.Part] = entry;
  return removeFile(work, source);
}

bool assemblyComplete(const assembly& file) {
  if (static_cast<std::int64_t>(file.Parts.size()) != file.Entry.Parts) return false;
  // Part sizes are below the file size, itself bounded by the archive's bytes: the sum cannot overflow.
  std::int64_t offset = 0;
  // With parts of 10, 10 and 5 bytes the expected offsets are 0, 10 and 20, and the final 25 must
  // equal FileSize. A gap or an overlap shows as an offset that differs from the running sum.
  for (std::int64_t part = 1; part <= file.Entry.Parts; ++part) {
    const auto it = file.Parts.find(part);
    if (it == file.Parts.end() || it->second.Offset != offset) return false;
    offset += it->second.SizeBytes;
  }
  return offset == file.Entry.FileSize;
}

Result<std::int64_t> reassembleFiles(const Context& ctx, const dirHandle& work, const assemblyMap& assemblies,
                                     const progressFunc& progress, MutableByteView buffer) {
  std::int64_t published = 0;
  for (const auto& [fileID, file] : assemblies) {
    if (!assemblyComplete(file)) continue;
    const readBack read = TRY(readAssembled(ctx, work, file, progress, buffer));
    // A mismatch skips just this file, whereas a temporary that cannot be read ends the whole pass
    // through the TRY above.
    if (read.Bytes != file.Entry.FileSize || read.Sha256 != file.Entry.FileSha256) continue;
    // A taken name also ends the pass; files renamed earlier in the loop keep their place.
    if (nameTaken(work, pathFromText(file.Entry.Path))) return Error("Konflikt obnoveného veľkého súboru");
    TRY(renameNoReplace(work, pathFromText(file.Temp), work, pathFromText(file.Entry.Path)));
    ++published;
  }
  return published;
}

}  // namespace custodex
