// Confined folder handles. A `dirHandle` is an open folder; every path given together with it is
// resolved beneath that folder, and the resolution is refused when it would leave the folder, be it
// by "..", by an absolute path or by a symbolic link pointing outside. Sources are read and work
// folders are written through handles so that nobody can redirect the program elsewhere by swapping
// a folder for a link while it works.
//
// Relative paths use "/" between components. Error texts name the handle's folder joined with the
// relative path. Operations that create or open inside a handle report "openat", "mkdirat",
// "renameat" and "unlinkat" as their operation, writes "write" and flushes "sync".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/file.hpp"
#include "platform/info.hpp"

namespace custodex {

class dirHandle {
 public:
  dirHandle() = default;
  dirHandle(fileDescriptor descriptor, std::string path)
      : descriptor_(std::move(descriptor)), path_(std::move(path)) {}
  dirHandle(dirHandle&&) noexcept = default;
  dirHandle& operator=(dirHandle&&) noexcept = default;

  bool isOpen() const { return descriptor_.valid(); }
  // The folder's path as it was opened (for messages; the handle does not depend on it).
  const std::string& path() const { return path_; }
  nativeHandle native() const { return descriptor_.get(); }
  Result<> close() { return descriptor_.close(path_); }

 private:
  fileDescriptor descriptor_;
  std::string path_;
};

// Opens a folder chosen by path (links in the path are followed): the one unconfined way in.
Result<dirHandle> openDir(const std::filesystem::path& path);
// Opens a folder below the handle; "." opens the handle's own folder again.
Result<dirHandle> openSubdir(const dirHandle& dir, const std::filesystem::path& relative);

// Opens an existing file for reading; a symbolic link as the last component is refused. A named
// pipe opens without waiting for a writer (callers check the type of what they opened).
Result<fileHandle> openRead(const dirHandle& dir, const std::filesystem::path& relative);
// Opens an existing file for writing at its start, without truncating; no link at the end.
Result<fileHandle> openWrite(const dirHandle& dir, const std::filesystem::path& relative);
// Creates a new file, write-only; fails when anything (also a link) already has the name.
Result<fileHandle> createExclusive(const dirHandle& dir, const std::filesystem::path& relative,
                                   std::uint32_t mode = kFileMode);
// Opens a file for reading and writing, creating it when missing, never truncating it; no link at
// the end.
Result<fileHandle> openOrCreate(const dirHandle& dir, const std::filesystem::path& relative,
                                std::uint32_t mode = kFileMode);

// Creates one folder; fails when the name exists.
Result<> makeDir(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode = kDirMode);
// Creates a folder and its missing parents; an existing folder (not a link) is accepted.
Result<> makeDirs(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode = kDirMode);

// Information of the entry itself (a link is described, not followed).
Result<fileInfo> lstatAt(const dirHandle& dir, const std::filesystem::path& relative);
// Information of what the entry leads to; a link is followed only while it stays beneath the handle.
Result<fileInfo> statAt(const dirHandle& dir, const std::filesystem::path& relative);

// Removes a file or a link (never what the link points to).
Result<> removeFile(const dirHandle& dir, const std::filesystem::path& relative);
// Removes an empty folder.
Result<> removeDir(const dirHandle& dir, const std::filesystem::path& relative);

// Renames within a handle or between two handles; fails when the new name exists, leaving both.
Result<> renameNoReplace(const dirHandle& fromDir, const std::filesystem::path& from,
                         const dirHandle& toDir, const std::filesystem::path& to);

// Gives a file a second name (a hard link, the file itself never copied); fails when the new name
// exists. Returns false, creating nothing, when the file system keeps no second names (FAT and its
// kin) or the two folders lie on different file systems: the caller then copies.
Result<bool> linkNoReplace(const dirHandle& fromDir, const std::filesystem::path& from, const dirHandle& toDir,
                           const std::filesystem::path& to);

// The names in a folder, without "." and "..", sorted by their bytes.
Result<std::vector<std::string>> listDir(const dirHandle& dir, const std::filesystem::path& relative = ".");

// Flushes the folder's entries (new names, renames, removals) to stable storage.
Result<> syncDir(const dirHandle& dir);

// One flush of everything written to the file system that holds a folder (file data, names,
// folders; also what other programs wrote there): one call where a flush per file would cost a disk
// round trip each. The system reports a failed write-back only to descriptors opened before it
// happened, so the flush is opened before the writes it is to cover, and a failure of any of them
// fails run(). Its errors name "sync" and the folder.
class fileSystemFlush {
 public:
  static Result<fileSystemFlush> open(const dirHandle& dir);
  Result<> run() const;

 private:
  fileSystemFlush(fileDescriptor descriptor, std::string path)
      : descriptor_(std::move(descriptor)), path_(std::move(path)) {}

  fileDescriptor descriptor_;
  std::string path_;
};

}  // namespace custodex
