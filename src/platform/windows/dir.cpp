#include "platform/dir.hpp"

#include <cerrno>

#include "platform/paths.hpp"
#include "platform/walk.hpp"
#include "platform/windows/sys.hpp"

namespace custodex {

using windows_sys::joinForMessage;
using windows_sys::kFolderAccess;
using windows_sys::kShareAll;
using windows_sys::openBeneath;
using windows_sys::openParentBeneath;
using windows_sys::openRelative;
using windows_sys::openRequest;
using windows_sys::posixFailure;
using windows_sys::systemFailure;

namespace {

Result<fileHandle> openFileBeneath(const dirHandle& dir, const std::filesystem::path& relative,
                                   const openRequest& request) {
  fileDescriptor handle = TRY(openBeneath(dir, relative, request, "openat"));
  return fileHandle(std::move(handle), joinForMessage(dir, relative));
}

// Files the program creates read-only (mode without owner write) get the read-only attribute.
ULONG attributesFor(std::uint32_t mode) { return (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL; }

// Opens the entry itself (a link is not followed) with the given access, for a change of its name or
// its removal.
Result<fileDescriptor> openEntry(const windows_sys::parentEntry& entry, ACCESS_MASK access, std::string_view op,
                                 std::string_view path) {
  return openRelative(entry.Parent.get(), entry.Name,
                      openRequest{.Access = access | FILE_READ_ATTRIBUTES, .AllowReparsePoint = true}, op, path);
}

// Gives the open entry a new name in another folder (rename) or a second name (link), never
// replacing what has that name.
Result<> setName(HANDLE entry, FILE_INFORMATION_CLASS kind, HANDLE toFolder, const std::wstring& name,
                 std::string_view op, std::string_view path) {
  // Both records share one layout: a flag, the folder, the name's length and the name.
  std::vector<std::uint64_t> storage(
      (sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t)) / sizeof(std::uint64_t) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(storage.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = toFolder;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(entry, &io, info, static_cast<ULONG>(storage.size() * sizeof(std::uint64_t)), kind);
  if (status < 0) return windows_sys::ntFailure(op, path, status);
  return {};
}

}  // namespace

Result<dirHandle> openDir(const std::filesystem::path& path) {
  const std::string text = pathText(path);
  HANDLE handle = CreateFileW(windows_sys::systemPath(path).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return systemFailure("open", text, GetLastError());
  fileDescriptor folder(handle);
  const fileInfo info = TRY(windows_sys::infoOf(handle, "open", text));
  if (!info.isDirectory()) return posixFailure("open", text, ENOTDIR);
  return dirHandle(std::move(folder), path);
}

Result<dirHandle> openSubdir(const dirHandle& dir, const std::filesystem::path& relative) {
  fileDescriptor handle =
      TRY(openBeneath(dir, relative, openRequest{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE}, "openat"));
  return dirHandle(std::move(handle), joinedPath(dir, relative));
}

Result<fileHandle> openRead(const dirHandle& dir, const std::filesystem::path& relative) {
  return openFileBeneath(dir, relative, openRequest{.Access = GENERIC_READ, .Options = FILE_NON_DIRECTORY_FILE});
}

Result<fileHandle> openWrite(const dirHandle& dir, const std::filesystem::path& relative) {
  return openFileBeneath(dir, relative, openRequest{.Access = GENERIC_WRITE, .Options = FILE_NON_DIRECTORY_FILE});
}

Result<fileHandle> createExclusive(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  return openFileBeneath(dir, relative,
                         openRequest{.Access = GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                     .Disposition = FILE_CREATE,
                                     .Options = FILE_NON_DIRECTORY_FILE,
                                     .Attributes = attributesFor(mode)});
}

Result<fileHandle> openOrCreate(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  return openFileBeneath(dir, relative,
                         openRequest{.Access = GENERIC_READ | GENERIC_WRITE,
                                     .Disposition = FILE_OPEN_IF,
                                     .Options = FILE_NON_DIRECTORY_FILE,
                                     .Attributes = attributesFor(mode)});
}

Result<> makeDir(const dirHandle& dir, const std::filesystem::path& relative, std::uint32_t mode) {
  auto entry = TRY(openParentBeneath(dir, relative, "mkdirat"));
  (void)TRY(openRelative(entry.Parent.get(), entry.Name,
                         openRequest{.Access = FILE_READ_ATTRIBUTES,
                                     .Disposition = FILE_CREATE,
                                     .Options = FILE_DIRECTORY_FILE,
                                     .Attributes = attributesFor(mode)},
                         "mkdirat", joinForMessage(dir, relative)));
  return {};
}

Result<fileInfo> lstatAt(const dirHandle& dir, const std::filesystem::path& relative) {
  const std::string message = joinForMessage(dir, relative);
  fileDescriptor handle = TRY(openBeneath(dir, relative, openRequest{.AllowReparsePoint = true}, "fstatat"));
  return windows_sys::infoOf(handle.get(), "fstatat", message);
}

// A link at the end is followed only by the system's own resolution, which could lead anywhere: on
// Windows it is refused instead, as any link inside a confined path is.
Result<fileInfo> statAt(const dirHandle& dir, const std::filesystem::path& relative) {
  const std::string message = joinForMessage(dir, relative);
  fileDescriptor handle = TRY(openBeneath(dir, relative, openRequest{}, "fstatat"));
  return windows_sys::infoOf(handle.get(), "fstatat", message);
}

Result<> removeFile(const dirHandle& dir, const std::filesystem::path& relative) {
  const std::string message = joinForMessage(dir, relative);
  auto entry = TRY(openParentBeneath(dir, relative, "unlinkat"));
  fileDescriptor handle = TRY(openEntry(entry, DELETE | FILE_WRITE_ATTRIBUTES, "unlinkat", message));
  const fileInfo info = TRY(windows_sys::infoOf(handle.get(), "unlinkat", message));
  if (info.isDirectory()) return posixFailure("unlinkat", message, EISDIR);
  // Linux removes a read-only file as any other; Windows first needs the attribute gone.
  TRY(windows_sys::clearReadOnly(handle.get(), message));
  TRY(windows_sys::deleteOpen(handle.get(), "unlinkat", message));
  return handle.close(message);
}

Result<> removeDir(const dirHandle& dir, const std::filesystem::path& relative) {
  const std::string message = joinForMessage(dir, relative);
  auto entry = TRY(openParentBeneath(dir, relative, "unlinkat"));
  fileDescriptor handle = TRY(openEntry(entry, DELETE | FILE_WRITE_ATTRIBUTES, "unlinkat", message));
  const fileInfo info = TRY(windows_sys::infoOf(handle.get(), "unlinkat", message));
  if (!info.isDirectory()) return posixFailure("unlinkat", message, ENOTDIR);
  TRY(windows_sys::clearReadOnly(handle.get(), message));
  TRY(windows_sys::deleteOpen(handle.get(), "unlinkat", message));
  return handle.close(message);
}

Result<bool> linkNoReplace(const dirHandle& fromDir, const std::filesystem::path& from, const dirHandle& toDir,
                           const std::filesystem::path& to) {
  const std::string message = joinForMessage(toDir, to);
  auto source = TRY(openParentBeneath(fromDir, from, "linkat"));
  auto target = TRY(openParentBeneath(toDir, to, "linkat"));
  fileDescriptor handle = TRY(openEntry(source, FILE_WRITE_ATTRIBUTES, "linkat", joinForMessage(fromDir, from)));
  auto linked = setName(handle.get(), FileLinkInformation, target.Parent.get(), target.Name, "linkat", message);
  if (linked) return true;
  const systemError* cause = as<systemError>(linked.error());
  // No second names on this file system (FAT), or another volume: the caller copies.
  if (cause != nullptr && (cause->Code == EXDEV || cause->Code == ENOTSUP || cause->Code == EACCES)) {
    if (cause->Code != EACCES) return false;
    // FAT refuses with "access denied" too; an existing name is reported as such below.
    auto existing = lstatAt(toDir, to);
    if (!existing && isNotExist(existing.error())) return false;
  }
  return linked.error();
}

Result<> renameNoReplace(const dirHandle& fromDir, const std::filesystem::path& from, const dirHandle& toDir,
                         const std::filesystem::path& to) {
  const std::string message = joinForMessage(fromDir, from);
  auto source = TRY(openParentBeneath(fromDir, from, "renameat"));
  auto target = TRY(openParentBeneath(toDir, to, "renameat"));
  fileDescriptor handle = TRY(openEntry(source, DELETE, "renameat", message));
  auto renamed = setName(handle.get(), FileRenameInformation, target.Parent.get(), target.Name, "renameat", message);
  if (!renamed && isExist(renamed.error()))
    return windows_sys::posixFailure("renameat", joinForMessage(toDir, to), EEXIST);
  return renamed;
}

Result<std::vector<std::string>> listDir(const dirHandle& dir, const std::filesystem::path& relative) {
  fileDescriptor folder =
      TRY(openBeneath(dir, relative, openRequest{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE}, "openat"));
  return windows_sys::readNames(folder.get(), joinForMessage(dir, relative));
}

// NTFS journals its names itself; a folder's own flush is asked for where the file system takes
// it, and its refusal on a folder (most do refuse) is no failure.
Result<> syncDir(const dirHandle& dir) {
  auto folder = openBeneath(
      dir, ".", openRequest{.Access = kFolderAccess | FILE_ADD_FILE, .Options = FILE_DIRECTORY_FILE}, "sync");
  if (!folder) return {};
  if (!FlushFileBuffers(folder->get())) {
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_INVALID_FUNCTION && code != ERROR_INVALID_HANDLE &&
        code != ERROR_INVALID_PARAMETER)
      return systemFailure("sync", pathText(dir.path()), code);
  }
  return folder->close(pathText(dir.path()));
}

// Flushing a whole volume takes an administrator on Windows. An ordinary user's flush instead
// flushes every file below the folder it was opened for: what the program wrote there, which is
// what callers ask it to cover.
Result<fileSystemFlush> fileSystemFlush::open(const dirHandle& dir) {
  fileDescriptor folder =
      TRY(openBeneath(dir, ".", openRequest{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE}, "sync"));
  return fileSystemFlush(std::move(folder), pathText(dir.path()));
}

Result<> fileSystemFlush::run() const {
  fileDescriptor again = TRY(openRelative(
      descriptor_.get(), L"", openRequest{.Access = kFolderAccess, .Options = FILE_DIRECTORY_FILE}, "sync", path_));
  const dirHandle root(std::move(again), pathFromText(path_));
  return walkTree(root, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    if (!entry.Info || !entry.Info->isRegular()) return walkStep::proceed;
    fileDescriptor file = TRY(openBeneath(
        root, pathFromText(entry.Path),
        openRequest{.Access = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, .Options = FILE_NON_DIRECTORY_FILE}, "sync"));
    if (!FlushFileBuffers(file.get()))
      return systemFailure("sync", joinForMessage(root, pathFromText(entry.Path)), GetLastError());
    return walkStep::proceed;
  });
}

}  // namespace custodex
