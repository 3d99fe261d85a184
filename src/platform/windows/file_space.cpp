#include "platform/file_space.hpp"

#include "platform/paths.hpp"
#include "platform/windows/sys.hpp"

#include <winioctl.h>

#include <limits>
#include <string>

namespace custodex {

using windows_sys::systemFailure;

// The free space of the volume that holds the open folder itself, asked by the folder's final path
// (the one the handle leads to, not a name that may have been swapped meanwhile).
Result<std::int64_t> freeSpace(const dirHandle& dir) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(dir.native(), path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return systemFailure("statvfs", pathText(dir.path()), GetLastError());
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  if (!path.ends_with(L'\\')) path.push_back(L'\\');
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
    return systemFailure("statvfs", pathText(dir.path()), GetLastError());
  constexpr auto kMost = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(available.QuadPart > kMost ? kMost : available.QuadPart);
}

void keepHoles(fileHandle& file) {
  DWORD returned = 0;
  (void)DeviceIoControl(file.native(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
}

Result<> setFileSize(fileHandle& file, std::int64_t size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(file.native(), FileEndOfFileInfo, &info, sizeof info))
    return systemFailure("truncate", file.path(), GetLastError());
  return {};
}

}  // namespace custodex
