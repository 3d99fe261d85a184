// The parts of the path operations that are the same on every system: they use only the
// primitives that platform/linux/paths.cpp and platform/windows/paths.cpp implement.
#include "platform/paths.hpp"

#include <cerrno>
#include <system_error>

namespace custodex {

namespace {

// The folder that holds a path: "a/b" gives "a", "b" gives ".", "/b" gives "/" ("C:/b" gives "C:/").
std::filesystem::path parentOf(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  if (!p.has_filename()) p = p.parent_path();  // "a/b/" names "a/b"
  std::filesystem::path parent = p.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

Result<std::filesystem::path> absolutePath(const std::filesystem::path& path) {
  if (path.empty()) return makeSystemError("abs", "", ENOENT);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return makeSystemError("abs", pathText(path), ec.default_error_condition().value());
  absolute = absolute.lexically_normal();
  // "/a/b/" and "/a/b" are one folder; the root alone is "/" ("C:\") however many separators it
  // was given.
  if (!absolute.has_relative_path()) return absolute.root_path();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

Result<> syncParent(const std::filesystem::path& path) { return syncPath(parentOf(path)); }

bool pathInside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  const Result<std::filesystem::path> from = absolutePath(outer);
  const Result<std::filesystem::path> to = absolutePath(inner);
  if (!from || !to) return false;
  const std::filesystem::path relative = to->lexically_relative(*from);
  if (relative.empty() || relative.is_absolute()) return false;
  for (const std::filesystem::path& part : relative)
    if (part == "..") return false;
  return true;
}

}  // namespace custodex
