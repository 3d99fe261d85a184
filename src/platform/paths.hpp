// Operations on paths that the user chose: the selection, the output folder, a manifest, a disc.
// These are the only unconfined file operations; everything inside a folder that the program works
// in goes through a `dirHandle`. On Linux they are the POSIX calls on the path's bytes (open, stat,
// mkdir, renameat2, fsync); on Windows the wide calls (CreateFileW, CreateDirectoryW, MoveFileExW,
// FlushFileBuffers) on the path's UTF-16 form as it is, with the "\\?\" prefix where a path is
// longer than the classic limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/file.hpp"
#include "platform/info.hpp"

namespace custodex {

// A path as text for messages, records and comparisons, and back: the only ways between the two
// (the Windows build refuses any other, platform/text_paths.hpp). The program's texts are UTF-8;
// on Linux a path's bytes are its text as they are (also bytes that are no valid UTF-8, so that
// every name the system shows can be found again), Windows converts its UTF-16 names exactly, so
// that every name comes back as it was, whatever characters it holds.
std::string pathText(const std::filesystem::path& path);
std::filesystem::path pathFromText(std::string_view utf8);
// The text with "/" between the elements on every system, for comparing paths as archive paths.
std::string genericPathText(const std::filesystem::path& path);

// The path made absolute against the current folder and cleaned lexically: "." elements and
// repeated or trailing separators dropped, each ".." taken away with the element before it. The
// file system is not consulted beyond the current folder. An empty path or an unavailable current
// folder is an error.
Result<std::filesystem::path> absolutePath(const std::filesystem::path& path);

// True when inner is outer itself or lies below it, judged on the absolute, cleaned paths alone
// (links are the caller's business: resolve them first). False when either path is empty or
// cannot be made absolute.
bool pathInside(const std::filesystem::path& outer, const std::filesystem::path& inner);

// Information of the entry itself / of what links lead to.
Result<fileInfo> lstatPath(const std::filesystem::path& path);
Result<fileInfo> statPath(const std::filesystem::path& path);

// Opens a file for reading, following links.
Result<fileHandle> openRead(const std::filesystem::path& path);
// Creates a new file, write-only; fails when anything (also a link) already has the name.
Result<fileHandle> createExclusive(const std::filesystem::path& path, std::uint32_t mode = kFileMode);
// Creates one folder; fails when the name exists.
Result<> makeDir(const std::filesystem::path& path, std::uint32_t mode = kDirMode);
// Removes a file or a link (never what the link points to).
Result<> removeFile(const std::filesystem::path& path);

// Renames; fails when the new name exists, leaving both. Where the file system cannot rename without
// replacing, the new name is tested first and then renamed.
Result<> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The absolute path with every symbolic link resolved; the path must exist.
Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path);

// Flushes a file or a folder to stable storage (a folder: its entries).
Result<> syncPath(const std::filesystem::path& path);
// Flushes the folder that holds the path, so that a new name or a rename there is durable ("a/b"
// flushes "a", "b" the current folder). Windows refuses to flush most folders and journals names
// itself: there the refusal is no failure.
Result<> syncParent(const std::filesystem::path& path);

}  // namespace custodex
