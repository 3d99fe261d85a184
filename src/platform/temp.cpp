// Temporary folders, the same on every system: new names drawn from the system's random source
// until one is free, and the owner that removes the folder with everything in it when it goes,
// unless the folder was released. The random source and the system's place for temporary files are
// the system's (system_calls.hpp, tempRoot).
#include "platform/temp.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/system_calls.hpp"

namespace custodex {

namespace {
// Plenty for any folder that is not being flooded on purpose; then the last error is reported.
constexpr int kNameAttempts = 10000;
}  // namespace

Result<std::filesystem::path> makeTempDir(const std::filesystem::path& parent, std::string_view prefix) {
  const std::filesystem::path base = parent.empty() ? tempRoot() : parent;
  if (prefix.find_first_of(system_calls::kNameBreakers) != std::string_view::npos)
    return makeSystemError("mkdir", pathText(base / pathFromText(prefix)), EINVAL);
  for (int attempt = 1;; ++attempt) {
    const std::uint32_t number = TRY(system_calls::randomNumber(base));
    std::filesystem::path candidate = base / pathFromText(std::string(prefix) + std::to_string(number));
    // Owner only; on Windows a new folder inherits its parent's access rules, which below the
    // user's own temporary folder is the user alone.
    auto made = makeDir(candidate, 0700);
    if (made) return candidate;
    if (!isExist(made.error()) || attempt == kNameAttempts) return std::unexpected(made.error());
  }
}

tempDir& tempDir::operator=(tempDir&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) (void)removeAll(path_);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

tempDir::~tempDir() {
  if (!path_.empty()) (void)removeAll(path_);
}

Result<tempDir> tempDir::make(const std::filesystem::path& parent, std::string_view prefix) {
  return tempDir(TRY(makeTempDir(parent, prefix)));
}

Result<> tempDir::remove() {
  if (path_.empty()) return {};
  TRY(removeAll(path_));
  path_.clear();
  return {};
}

std::filesystem::path tempDir::release() {
  std::filesystem::path p = std::move(path_);
  path_.clear();
  return p;
}

}  // namespace custodex
