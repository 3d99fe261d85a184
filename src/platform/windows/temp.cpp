#include "platform/temp.hpp"

#include "platform/windows/sys.hpp"

#include <bcrypt.h>

#include <cstdint>
#include <string>

#include "platform/paths.hpp"

namespace custodex {

namespace {

// Plenty for any folder that is not being flooded on purpose; then the last error is reported.
constexpr int kNameAttempts = 10000;

Result<std::uint32_t> randomNumber(const std::filesystem::path& where) {
  std::uint32_t value = 0;
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return windows_sys::ntFailure("random", pathText(where), status);
  return value;
}

}  // namespace

// The system's place for temporary files (TMP, TEMP or the user's own).
std::filesystem::path tempRoot() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0 || n > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
  buffer.resize(n);
  while (buffer.size() > 3 && (buffer.ends_with(L'\\') || buffer.ends_with(L'/'))) buffer.pop_back();
  return std::filesystem::path(buffer);
}

Result<std::filesystem::path> makeTempDir(const std::filesystem::path& parent, std::string_view prefix) {
  const std::filesystem::path base = parent.empty() ? tempRoot() : parent;
  if (prefix.find_first_of("/\\:") != std::string_view::npos)
    return windows_sys::posixFailure("mkdir", pathText(base / pathFromText(prefix)), EINVAL);
  for (int attempt = 1;; ++attempt) {
    const std::uint32_t number = TRY(randomNumber(base));
    std::filesystem::path candidate = base / pathFromText(std::string(prefix) + std::to_string(number));
    // A new folder inherits its parent's access rules; below the user's own temporary folder that
    // is the user alone.
    if (CreateDirectoryW(windows_sys::systemPath(candidate).c_str(), nullptr)) return candidate;
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS || attempt == kNameAttempts)
      return windows_sys::systemFailure("mkdir", pathText(candidate), code);
  }
}

}  // namespace custodex
