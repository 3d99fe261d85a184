#include "platform/desktop.hpp"

#include <cstdlib>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/windows/sys.hpp"

namespace custodex {

std::filesystem::path homeFolder() {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  return profile != nullptr ? std::filesystem::path(profile) : std::filesystem::path();
}

// Explorer opens the folder it is given; the path is made absolute and spelt with "\" as Explorer
// expects.
Result<> openFolderInFileManager(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = TRY(absolutePath(folder));
  std::filesystem::path windows = absolute;
  return startDetached("explorer.exe", {pathText(windows.make_preferred())});
}

Result<> openWebAddress(const std::string& address) {
  return startDetached("rundll32.exe", {"url.dll,FileProtocolHandler", address});
}

}  // namespace custodex
