#include "platform/paths.hpp"

#include <cerrno>
#include <system_error>

#include "platform/windows/sys.hpp"

namespace custodex {

using windows_sys::kShareAll;
using windows_sys::posixFailure;
using windows_sys::systemFailure;
using windows_sys::systemPath;

namespace {

// Opens a path with CreateFileW: folders too (backup semantics), the entry itself when asked.
Result<fileHandle> openPath(const char* op, const std::filesystem::path& path, DWORD access, DWORD disposition,
                            DWORD flags) {
  HANDLE handle = CreateFileW(systemPath(path).c_str(), access, kShareAll, nullptr, disposition,
                              flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return systemFailure(op, pathText(path), GetLastError());
  return fileHandle(fileDescriptor(handle), pathText(path));
}

Result<fileInfo> statWith(const char* op, const std::filesystem::path& path, bool followLinks) {
  fileHandle file =
      TRY(openPath(op, path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
  return windows_sys::infoOf(file.native(), op, file.path());
}

// The system's final path without the prefix it gives ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x" is
// "\\s\x").
std::wstring withoutPrefix(std::wstring text) {
  if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + text.substr(8);
  if (text.starts_with(L"\\\\?\\")) return text.substr(4);
  return text;
}

}  // namespace

std::string pathText(const std::filesystem::path& path) { return windows_sys::narrow(path.native()); }

std::filesystem::path pathFromText(std::string_view utf8) { return std::filesystem::path(windows_sys::widen(utf8)); }

std::string genericPathText(const std::filesystem::path& path) { return windows_sys::narrow(path.generic_wstring()); }

Result<fileInfo> lstatPath(const std::filesystem::path& path) { return statWith("lstat", path, false); }

Result<fileInfo> statPath(const std::filesystem::path& path) { return statWith("stat", path, true); }

Result<fileHandle> openRead(const std::filesystem::path& path) {
  return openPath("open", path, GENERIC_READ, OPEN_EXISTING, 0);
}

Result<fileHandle> createExclusive(const std::filesystem::path& path, std::uint32_t mode) {
  return openPath("open", path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, CREATE_NEW,
                  (mode & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

Result<> makeDir(const std::filesystem::path& path, std::uint32_t) {
  if (!CreateDirectoryW(systemPath(path).c_str(), nullptr))
    return systemFailure("mkdir", pathText(path), GetLastError());
  return {};
}

Result<> removeFile(const std::filesystem::path& path) {
  // The entry itself is opened and deleted through its handle: a link (to a folder too, a folder
  // entry on Windows) is removed as the link it is.
  fileHandle entry = TRY(openPath("remove", path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT));
  const fileInfo info = TRY(windows_sys::infoOf(entry.native(), "remove", entry.path()));
  if (info.isDirectory()) return posixFailure("remove", pathText(path), EISDIR);
  // Linux removes a read-only file as any other; Windows first needs the attribute gone.
  TRY(windows_sys::clearReadOnly(entry.native(), entry.path()));
  TRY(windows_sys::deleteOpen(entry.native(), "remove", entry.path()));
  return entry.close();
}

Result<> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing new name fails the rename, leaving both.
  if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return systemFailure("rename", pathText(to), code);
  return systemFailure("rename", pathText(from), code);
}

Result<std::filesystem::path> resolveLinks(const std::filesystem::path& path) {
  fileHandle file = TRY(openPath("realpath", path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0));
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file.native(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return systemFailure("realpath", pathText(path), GetLastError());
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(withoutPrefix(buffer));
    }
    buffer.resize(n + 1);
  }
}

Result<> syncPath(const std::filesystem::path& path) {
  const fileInfo info = TRY(statPath(path));
  if (info.isDirectory()) {
    // Folders: as syncDir, the file system's refusal is no failure.
    auto folder = openPath("sync", path, FILE_LIST_DIRECTORY | FILE_ADD_FILE, OPEN_EXISTING, 0);
    if (!folder) return {};
    (void)FlushFileBuffers(folder->native());
    return folder->close();
  }
  fileHandle file = TRY(openPath("sync", path, GENERIC_WRITE, OPEN_EXISTING, 0));
  TRY(file.sync());
  return file.close();
}

}  // namespace custodex
