// Confined folder handles. A `dirHandle` is an open folder; every path given together with it is
// resolved beneath that folder, and the resolution is refused when it would leave the folder, be it
// by "..", by an absolute path or by a symbolic link pointing outside. Sources are read and work
// folders are written through handles so that nobody can redirect the program elsewhere by swapping
// a folder for a link while it works.
//
// On Linux a handle is an O_PATH descriptor and paths below it are resolved by the kernel with
// openat2 (RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS). On Windows it is a folder HANDLE and a path
// below it is opened one component at a time with NtCreateFile relative to the folder before it,
// each component refused when it is a junction, a link or any other reparse point.
//
// Relative paths use "/" between components (Windows takes "\" too). Error texts name the handle's
// folder joined with the relative path. Operations that create or open inside a handle report "openat", "mkdirat",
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
  dirHandle(fileDescriptor descriptor, std::filesystem::path path)
      : descriptor_(std::move(descriptor)), path_(std::move(path)) {}
  dirHandle(dirHandle&&) noexcept = default;
  dirHandle& operator=(dirHandle&&) noexcept = default;

  bool isOpen() const { return descriptor_.valid(); }
  // The folder's path as it was opened, the handle's folder joined with the relative path for a
  // folder opened below another (for messages and for building paths of the same folder; the
  // handle does not depend on it). As text: pathText (platform/paths.hpp).
  const std::filesystem::path& path() const { return path_; }
  nativeHandle native() const { return descriptor_.get(); }
  Result<> close();

 private:
  fileDescriptor descriptor_;
  std::filesystem::path path_;
};

// The handle's folder joined with a relative path: the path of what is opened below it ("." is the
// folder itself).
std::filesystem::path joinedPath(const dirHandle& dir, const std::filesystem::path& relative);
// The handle's folder joined with a relative path as text, for messages: "FOLDER/relative", with
// "/" before the relative part on both systems.
std::string joinForMessage(const dirHandle& dir, const std::filesystem::path& relative);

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
// Creates a folder and its missing parents, one makeDir after another from the handle down (the
// same on both systems); an existing folder (not a link) is accepted.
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
Result<> renameNoReplace(const dirHandle& fromDir, const std::filesystem::path& from, const dirHandle& toDir,
                         const std::filesystem::path& to);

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
