// Room on the storage that receives files, and files whose unwritten ranges stay holes: what a
// restore needs to lay a file with holes down as the file system's own holes, and to refuse a file
// that could never fit before writing any of it.
#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "platform/dir.hpp"
#include "platform/file.hpp"

namespace custodex {

// The bytes this program may still write to the file system that holds the folder (space kept for
// the administrator not counted).
Result<std::int64_t> freeSpace(const dirHandle& dir);

// Asks the file system to keep the ranges of a new file that are never written as holes. Windows
// must be asked per file; Linux keeps them by itself. Where the file system keeps no holes, they
// are stored as zeros, so a refusal changes nothing but the room taken and is not an error.
void keepHoles(fileHandle& file);

// Sets the size of an open file: a file that grows ends in a hole (zeros when read). The position
// does not move.
Result<> setFileSize(fileHandle& file, std::int64_t size);

}  // namespace custodex
