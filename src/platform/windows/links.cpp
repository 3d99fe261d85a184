/*
 * Makes the two kinds of Windows link by path. A symbolic link takes one system call; a junction
 * starts as an empty folder that then receives a mount point record, built in memory as a fixed
 * header followed by two names. If the record is refused, the new folder is removed again.
 */
#include "platform/windows/links.hpp"

#include "platform/windows/sys.hpp"

#include <winioctl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/paths.hpp"

namespace custodex::windows_links {

namespace {

// The mount point record of FSCTL_SET_REPARSE_POINT (mingw's headers leave it to the driver kit).
struct mountPointHeader {
  DWORD ReparseTag;
  WORD ReparseDataLength;
  WORD Reserved;
  WORD SubstituteNameOffset;
  WORD SubstituteNameLength;
  WORD PrintNameOffset;
  WORD PrintNameLength;
};

}  // namespace

Result<> makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder) {
  DWORD flags = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  flags |= 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(windows_sys::systemPath(link).c_str(), windows_sys::systemPath(target).c_str(), flags))
    return windows_sys::systemFailure("symlink", pathText(link), GetLastError());
  return {};
}

Result<> makeJunction(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!CreateDirectoryW(windows_sys::systemPath(link).c_str(), nullptr))
    return windows_sys::systemFailure("mkdir", pathText(link), GetLastError());
  HANDLE handle = CreateFileW(windows_sys::systemPath(link).c_str(), GENERIC_WRITE, windows_sys::kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return windows_sys::systemFailure("open", pathText(link), GetLastError());
  fileDescriptor owned(handle);
  const std::wstring substitute = L"\\??\\" + std::filesystem::absolute(target).make_preferred().native();
  const std::wstring print = std::filesystem::absolute(target).make_preferred().native();
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(mountPointHeader) + names);
  mountPointHeader header{};
  header.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  // The length leaves out the first 8 bytes (tag, length, reserved) but counts the four name
  // fields, 8 bytes, and both names with their terminators. For C:\x the names take (8 + 1 + 4 +
  // 1) * 2 = 28 bytes, so this is 36, and the print name starts at byte 18 after the header.
  header.ReparseDataLength = static_cast<WORD>(8 + names);
  header.SubstituteNameOffset = 0;
  header.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  header.PrintNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
  header.PrintNameLength = static_cast<WORD>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data(), &header, sizeof header);
  // The terminators are not copied: the buffer starts zeroed, and the offsets leave room for them.
  std::memcpy(buffer.data() + sizeof header, substitute.data(), substitute.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof header + header.PrintNameOffset, print.data(), print.size() * sizeof(wchar_t));
  DWORD returned = 0;
  if (DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                      &returned, nullptr))
    return {};
  // The error is taken first, as the cleanup calls below can overwrite it. The handle is closed
  // before the removal because a folder stays until its last handle is gone.
  const Error failure = windows_sys::systemFailure("junction", pathText(link), GetLastError());
  (void)owned.close(pathText(link));
  RemoveDirectoryW(windows_sys::systemPath(link).c_str());
  return failure;
}

}  // namespace custodex::windows_links
