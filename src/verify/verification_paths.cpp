#include "verify/verification_paths.hpp"

#include <system_error>

namespace custodex {
namespace {

// Absolute and clean, without a trailing separator, so that "/a/b/" and "/a/b" are one folder.
bool cleanAbsolute(const std::filesystem::path& path, std::filesystem::path& out) {
  if (path.empty()) return false;
  std::error_code ec;
  out = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return false;
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return true;
}

}  // namespace

bool pathInside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  std::filesystem::path from, to;
  if (!cleanAbsolute(outer, from) || !cleanAbsolute(inner, to)) return false;
  const std::filesystem::path relative = to.lexically_relative(from);
  if (relative.empty() || relative.is_absolute()) return false;
  for (const std::filesystem::path& part : relative)
    if (part == "..") return false;
  return true;
}

}  // namespace custodex
