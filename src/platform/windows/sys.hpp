// Windows internals shared by the platform units: UTF-8 and UTF-16 texts, the texts of system
// errors, and confined resolution below a folder handle. Not for use outside src/platform/windows.
//
// A confined path is opened one component at a time with NtCreateFile relative to the handle of the
// folder before it, never as one string: a component is a plain name (no "\", ":" or drive), ".."
// steps back only to a folder opened on the way, and every component is opened as itself
// (FILE_OPEN_REPARSE_POINT) and refused when it is a junction, a symbolic link or any other reparse
// point. So no path, "..", junction or link can lead out of the handle's folder.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/dir.hpp"
#include "platform/file.hpp"
#include "platform/info.hpp"
#include "platform/windows/wide_text.hpp"

namespace custodex::windows_sys {

// A Windows error `code` (GetLastError) as the program's system error: the system's own text, and
// the POSIX code of the same meaning so that isNotExist and isExist hold on every system.
Error systemFailure(std::string_view op, std::string_view path, DWORD code);
// The same for an NTSTATUS.
Error ntFailure(std::string_view op, std::string_view path, NTSTATUS status);
// A path that would leave its folder.
Error escapeFailure(std::string_view op, std::string_view path);
// An error of a POSIX meaning that Windows has no code for ("is a directory", "not a directory").
Error posixFailure(std::string_view op, std::string_view path, int code);

// The path as Windows calls take it: absolute, with "\" separators, and with the "\\?\" prefix when
// it is too long for the classic limit.
std::wstring systemPath(const std::filesystem::path& path);

// The handle's folder joined with a relative path, for messages (platform/dir.hpp).
using custodex::joinForMessage;

// Information of an open file or folder; a reparse point is reported as a symbolic link.
Result<fileInfo> infoOf(HANDLE handle, std::string_view op, std::string_view path);

// The "/"-separated components of a relative path, without empty and "." ones. An absolute path or
// a component holding "\", ":" or a control character is refused.
Result<std::vector<std::wstring>> components(const std::filesystem::path& relative, std::string_view op,
                                             std::string_view path);

// What the last component is opened with.
struct openRequest {
  ACCESS_MASK Access = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  ULONG Disposition = FILE_OPEN;
  ULONG Options = 0;  // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE
  ULONG Attributes = FILE_ATTRIBUTE_NORMAL;
  bool AllowReparsePoint = false;  // true: a link at the end is opened (and described) as itself
};

// Opens one name (no separators) relative to an open folder.
Result<fileDescriptor> openRelative(HANDLE folder, std::wstring_view name, const openRequest& request,
                                    std::string_view op, std::string_view path);

// Opens `relative` beneath the handle; errors name `op` and the joined path. "." opens the handle's
// own folder again.
Result<fileDescriptor> openBeneath(const dirHandle& dir, const std::filesystem::path& relative,
                                   const openRequest& request, std::string_view op);

// The folder that holds the last component of `relative`, opened beneath the handle, and that last
// component. A last component that is empty, "." or ".." cannot name an entry of its own.
struct parentEntry {
  fileDescriptor Parent;
  std::wstring Name;
};
Result<parentEntry> openParentBeneath(const dirHandle& dir, const std::filesystem::path& relative, std::string_view op);

// The names in an open folder, without "." and "..", sorted by their UTF-8 bytes.
Result<std::vector<std::string>> readNames(HANDLE folder, std::string_view path);

// Sets the entry's read-only attribute off, so that it can be removed or written.
Result<> clearReadOnly(HANDLE handle, std::string_view path);
// Marks the open entry for removal; it goes when its last handle closes.
Result<> deleteOpen(HANDLE handle, std::string_view op, std::string_view path);

// The access every folder handle is opened with: enough to list it and to open below it.
inline constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// What other openers may do meanwhile: everything, as on Linux (a folder being worked in can be
// renamed, a file being read can be replaced by another).
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace custodex::windows_sys
