// The owner of a temporary folder, the same on every system: it removes the folder and everything in
// it when it goes, unless the folder was released.
#include <utility>

#include "platform/remove.hpp"
#include "platform/temp.hpp"

namespace custodex {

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
