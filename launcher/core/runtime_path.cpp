/*
 * Resolves archive names by text alone, without looking at the disk.
 */
#include "core/runtime_path.hpp"

namespace custodex::launcher {

// "a//./b/../c" gives {"a", "c"}. In "a/../../b" the second ".." finds no component left to drop,
// so the whole name is refused.
std::optional<std::vector<std::string>> localComponents(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

}  // namespace custodex::launcher
