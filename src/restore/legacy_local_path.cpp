/*
 * Checks the name as text, component by component, and then once more as a converted path under
 * the platform's own rules.
 */
#include "restore/legacy_local_path.hpp"
#include "platform/paths.hpp"

namespace custodex {

std::optional<std::filesystem::path> legacyLocalPath(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view component = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::filesystem::path local = pathFromText(name);
  // "C:x" has no slash and no dot component, so it passes the loop, yet on Windows it carries a
  // root name.
  if (!local.is_relative() || local.has_root_name()) return std::nullopt;
  return local;
}

}  // namespace custodex
