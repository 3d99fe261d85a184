/*
 * Tells whether a path lies on an optical drive, and lists the roots of such drives that hold a
 * readable disc. Both rest on the drive type Windows reports; a failed query counts as "no" rather
 * than as an error.
 */
#include "platform/optical.hpp"

#include "platform/windows/sys.hpp"

namespace custodex {

bool onOpticalMedium(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (!GetVolumePathNameW(absolute.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return false;
  return GetDriveTypeW(volume.c_str()) == DRIVE_CDROM;
}

std::vector<std::filesystem::path> opticalDirectories() {
  std::vector<std::filesystem::path> roots;
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    // Bit 0 stands for A:, so bit 3 yields "D:\".
    if ((drives & (1u << letter)) == 0) continue;
    const std::wstring root = {static_cast<wchar_t>(L'A' + letter), L':', L'\\'};
    if (GetDriveTypeW(root.c_str()) != DRIVE_CDROM) continue;
    // A drive without a disc has no volume to read; only inserted media count.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    const bool inserted = GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
    // The error mode, which keeps Windows from showing a dialog for an empty drive, is shared by
    // the whole process.
    SetErrorMode(oldMode);
    if (inserted) roots.emplace_back(root);
  }
  return roots;
}

}  // namespace custodex
