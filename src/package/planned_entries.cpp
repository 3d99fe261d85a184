/*
 * Turns scanned source items into package record elements and pairs each with its TAR header. A
 * whole file or folder goes through sourceElement, a part of a split file through chunkElement;
 * makePlannedEntry then derives the header from either. No source is opened here, so digests stay
 * placeholders.
 */
#include "package/planned_entries.hpp"

#include <utility>

#include "base/format.hpp"

namespace custodex {

contentEntry sourceElement(const sourceItem& item) {
  contentEntry element;
  element.StoredPath = item.name;
  element.Path = item.name;
  if (item.info.isDirectory()) {
    element.Kind = kEntryDirectory;
  } else {
    element.Kind = kEntryFile;
    element.SizeBytes = item.info.Size;
    element.Sha256 = kPlaceholderDigest;
  }
  return element;
}

std::string chunkFileID(std::size_t position) { return sprintf("%016x", position + 1); }

// Position 9 has the id 000000000000000a, so its part 2 is stored at
// .custodex/chunks/000000000000000a/000000002.part.
std::string chunkStoredPath(std::string_view fileID, std::int64_t part) {
  return sprintf(".custodex/chunks/%s/%09d.part", fileID, part);
}

contentEntry chunkElement(const sourceItem& item, const chunkPart& part) {
  contentEntry element;
  element.Kind = kEntryChunk;
  element.StoredPath = chunkStoredPath(part.FileID, part.Part);
  element.Path = item.name;
  element.SizeBytes = part.Size;
  // writeEntry compares a part's computed digest with this field, so the real digest must replace
  // the placeholder before writing.
  element.Sha256 = kPlaceholderDigest;
  element.FileID = part.FileID;
  element.Offset = part.Offset;
  element.Part = part.Part;
  element.Parts = part.Parts;
  element.FileSize = part.FileSize;
  element.FileSha256 = kPlaceholderDigest;
  return element;
}

plannedEntry makePlannedEntry(int position, const sourceItem& item, contentEntry element) {
  tarHeader header;
  header.Name = element.StoredPath;
  // The scan keeps whole seconds apart from the nanoseconds, so this is already the truncated time.
  header.ModTime = item.info.ModifiedSeconds;
  if (element.Kind == kEntryDirectory) {
    header.Type = tarEntryType::directory;
    header.Mode = 0700;
  } else {
    header.Type = tarEntryType::regular;
    header.Mode = 0600;
    // For a part this is the part's own size, not FileSize.
    header.Size = element.SizeBytes;
  }
  return plannedEntry{std::move(element), position, std::move(header)};
}

}  // namespace custodex
