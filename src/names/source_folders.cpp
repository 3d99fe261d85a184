#include "names/source_folders.hpp"

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/format.hpp"
#include "names/clean_path.hpp"
#include "platform/paths.hpp"

namespace custodex {

namespace fs = std::filesystem;

namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Error cannotRelate(std::string_view base, std::string_view target) {
  return errorf("Cestu %q nemožno vyjadriť voči priečinku %q", target, base);
}

// The path that leads from `base` to `target`, both "/"-separated and compared element by element
// after cleaning: "." for the same place, "../x" for a sibling. Fails when one path is absolute and
// the other is not, or when `base` climbs above its start with ".." elements that cannot be matched.
Result<std::string> relativePath(std::string_view basePath, std::string_view targetPath) {
  std::string base = cleanPath(basePath);
  const std::string target = cleanPath(targetPath);
  if (base == target) return std::string(".");
  if (base == ".") base.clear();
  const bool baseRooted = !base.empty() && base.front() == '/';
  const bool targetRooted = !target.empty() && target.front() == '/';
  if (baseRooted != targetRooted) return cannotRelate(basePath, targetPath);

  // Walk both paths to their first differing elements: base[b0, bi) and target[t0, ti).
  const std::size_t bl = base.size(), tl = target.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && target[ti] != '/') ++ti;
    if (std::string_view(target).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  if (std::string_view(base).substr(b0, bi - b0) == "..") return cannotRelate(basePath, targetPath);
  if (b0 == bl) return target.substr(t0);
  std::string out = "..";
  for (std::size_t i = b0; i < bl; ++i)
    if (base[i] == '/') out += "/..";
  if (t0 != tl) out.append("/").append(target, t0);
  return out;
}

}  // namespace

Result<fs::path> canonicalDirectory(const fs::path& path) {
  const fs::path absolute = TRY(absolutePath(path));
  fs::path resolved = TRY(resolveLinks(absolute));
  const fileInfo info = TRY(statPath(resolved));
  if (!info.isDirectory()) return errorf("Cieľ %q nie je priečinok", pathText(path));
  return resolved;
}

Result<bool> isWithinDirectory(const fs::path& folder, const fs::path& candidate) {
  if (!equalIgnoringAsciiCase(pathText(folder.root_name()), pathText(candidate.root_name()))) return false;
  const std::string relative = TRY(relativePath(genericPathText(folder), genericPathText(candidate)));
  if (relative == ".") return true;
  const bool leaves = relative.empty() || relative.front() == '/' || relative == ".." || relative.starts_with("../");
  return !leaves;
}

}  // namespace custodex
