// Large files restored from their parts. Each part is written at its offset into one temporary file
// per large file, so parts may arrive in any order and from any package; once every package has been
// read, a file whose parts fit together exactly is read back, checked against its digest and moved
// into place. A file that is incomplete or does not match is never published.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "package/package_manifest.hpp"
#include "platform/dir.hpp"

namespace custodex {

// The metadata folder of a restore inside its work folder; no archive path can begin with it.
inline constexpr std::string_view kRestoreMetaFolder = ".custodex";

struct assembly {
  contentEntry Entry;                          // the first part published; describes the whole file
  std::map<std::int64_t, contentEntry> Parts;  // by part number: parts whose bytes are in Temp
  std::string Temp;                            // relative to the work folder
};

// By file identifier, in ascending byte order (the order in which files are finished).
using assemblyMap = std::map<std::string, assembly>;

// Writes the chunk part at source (relative to the work folder) into its large file's temporary
// file, flushes it, records it and removes the source. The first part of a file creates the
// temporary file and its assembly.
Result<> appendChunk(const Context& ctx, const dirHandle& work, assemblyMap& assemblies, const contentEntry& entry,
                     const std::filesystem::path& source, MutableByteView buffer);

// Exactly parts 1 to "parts", each at the offset where the previous one ends, together "file_size".
bool assemblyComplete(const assembly& file);

// Verifies every complete large file and moves it to its archive path; returns how many were
// published. Incomplete and mismatching files stay where they are.
Result<std::int64_t> reassembleFiles(const Context& ctx, const dirHandle& work, const assemblyMap& assemblies,
                                     const progressFunc& progress, MutableByteView buffer);

}  // namespace custodex
