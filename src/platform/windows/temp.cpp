// Temporary folders on Windows: the system's place (TMP, TEMP or the user's own), and the system's
// preferred random source for the names.
#include "platform/temp.hpp"

#include "platform/windows/sys.hpp"

#include <bcrypt.h>

#include "platform/paths.hpp"
#include "platform/system_calls.hpp"

namespace custodex {

std::filesystem::path tempRoot() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n == 0 || n > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
  buffer.resize(n);
  while (buffer.size() > 3 && (buffer.ends_with(L'\\') || buffer.ends_with(L'/'))) buffer.pop_back();
  return std::filesystem::path(buffer);
}

Result<std::uint32_t> system_calls::randomNumber(const std::filesystem::path& where) {
  std::uint32_t value = 0;
  const NTSTATUS status =
      BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return windows_sys::ntFailure("random", pathText(where), status);
  return value;
}

}  // namespace custodex
