// The parts of the path operations that are the same on every system.
#include "platform/paths.hpp"

namespace custodex {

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
