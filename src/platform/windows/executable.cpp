#include "platform/executable.hpp"

#include "platform/windows/sys.hpp"

namespace custodex {

Result<std::filesystem::path> executablePath() {
  // GetModuleFileNameW cuts a long path short without saying how long it is: the buffer grows
  // until the name fits.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return windows_sys::systemFailure("GetModuleFileName", "", GetLastError());
    if (n < name.size()) {
      name.resize(n);
      if (name.starts_with(L"\\\\?\\")) name.erase(0, 4);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace custodex
