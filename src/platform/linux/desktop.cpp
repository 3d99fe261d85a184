#include "platform/desktop.hpp"

#include <cstdlib>

#include "platform/paths.hpp"
#include "platform/process.hpp"

namespace custodex {

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

// xdg-open reads an argument that begins with "-" as an option of its own, so a relative folder of
// such a name is spelt from the current folder.
Result<> openFolderInFileManager(const std::filesystem::path& folder) {
  std::string target = pathText(folder);
  if (target.starts_with('-')) target = "./" + target;
  return startDetached("xdg-open", {target});
}

Result<> openWebAddress(const std::string& address) { return startDetached("xdg-open", {address}); }

}  // namespace custodex
