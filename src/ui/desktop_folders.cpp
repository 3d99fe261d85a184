#include "ui/desktop_folders.hpp"

#include <system_error>

#include "platform/desktop.hpp"
#include "platform/paths.hpp"

namespace custodex {

std::string directoryStart() {
  std::filesystem::path folder = homeFolder();
  if (folder.empty()) {
    std::error_code ec;
    folder = std::filesystem::current_path(ec);
    if (ec) folder.clear();
  }
  // Appending a separator to nothing would name the root of the file system, which nobody chose.
  if (folder.empty()) return {};
  std::string text = pathText(folder.lexically_normal());
  constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  while (text.size() > 1 && text.back() == kSeparator) text.pop_back();
  if (text.back() != kSeparator) text += kSeparator;
  return text;
}

Result<> openLocalFolder(const std::filesystem::path& folder) { return openFolderInFileManager(folder); }

}  // namespace custodex
