// Uniquely named new folders for work in progress: the prefix followed by random decimal digits,
// created exclusively for the owner alone: mode 0700 on Linux; on Windows the access rules the new
// folder inherits from its parent, which below the user's own temporary folder is the user alone.
// The digits come from the system's random source (getrandom on Linux, BCryptGenRandom on Windows).
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace custodex {

// The system's place for temporary files. Linux: TMPDIR when set, otherwise /tmp. Windows: what
// GetTempPathW gives (TMP, TEMP, the user's own), otherwise C:\Windows\Temp.
std::filesystem::path tempRoot();

// Creates parent/prefix<digits>, drawing new digits while the name exists. An empty parent means
// tempRoot(). A prefix holding a separator ("/"; on Windows also "\" and ":") is refused.
Result<std::filesystem::path> makeTempDir(const std::filesystem::path& parent, std::string_view prefix);

// Owns a folder made by makeTempDir until it is removed or released: the destructor removes what is
// left (errors of that removal cannot be reported; call remove() where they matter).
class tempDir {
 public:
  tempDir() = default;
  explicit tempDir(std::filesystem::path path) : path_(std::move(path)) {}
  tempDir(tempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  tempDir& operator=(tempDir&& other) noexcept;
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;
  ~tempDir();

  static Result<tempDir> make(const std::filesystem::path& parent, std::string_view prefix);

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder with its contents; afterwards nothing is owned.
  Result<> remove();
  // Stops owning the folder (it has been published under another name, or is kept on purpose).
  std::filesystem::path release();

 private:
  std::filesystem::path path_;
};

}  // namespace custodex
