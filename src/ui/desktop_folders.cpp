#include "ui/desktop_folders.hpp"

#include <string_view>
#include <system_error>

#include "platform/arguments.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"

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

namespace {

constexpr std::string_view kProgramTemporaryPrefixes[] = {"custodex-runtime-", "custodex-ikona-", "custodex-programs-"};

// The path with links and "." and ".." resolved as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path out = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path.lexically_normal() : out;
}

// The first part of `path` below `folder`; empty when it does not lie inside it.
std::filesystem::path firstPartBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return {};
  return *relative.begin();
}

}  // namespace

bool removedWithProgram(const std::filesystem::path& path) {
  const std::filesystem::path target = resolved(path);
  const std::string runtime = environmentText("CUSTODEX_RUNTIME");
  if (!runtime.empty()) {
    const std::filesystem::path folder = resolved(pathFromText(runtime));
    if (target == folder || !firstPartBelow(target, folder).empty()) return true;
  }
  const std::string below = pathText(firstPartBelow(target, resolved(tempRoot())));
  for (const std::string_view prefix : kProgramTemporaryPrefixes)
    if (below.starts_with(prefix)) return true;
  return false;
}

Result<> openLocalFolder(const std::filesystem::path& folder) { return openFolderInFileManager(folder); }

}  // namespace custodex
