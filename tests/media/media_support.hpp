// Helpers of the media tests: distribution folders made on the spot, the environment variables that
// steer the program search, and file modes (the limit that makes writes fail on purpose is Linux's
// own: media/file_size_limit.hpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.hpp"
#include "platform/scratch.hpp"
#include "testing/distribution.hpp"
#include "testing/modes.hpp"

namespace custodex::testing {

inline void writeTree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories(diskPath((root / pathFromText(name)).parent_path()));
    writeText(root / pathFromText(name), content);
  }
}

// Sets (or with nullopt unsets) environment variables for one test and restores them afterwards.
class environmentGuard {
 public:
  environmentGuard() = default;
  environmentGuard(const environmentGuard&) = delete;
  environmentGuard& operator=(const environmentGuard&) = delete;
  ~environmentGuard() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
    }
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable on Windows, which keeps no empty ones.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
#endif
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Sends the temporary folders this process makes into `folder` while `env` lives: TMPDIR on Linux,
// TMP and TEMP (in this order of precedence) on Windows.
inline void setTempFolder(environmentGuard& env, const fs::path& folder) {
#ifdef _WIN32
  env.set("TMP", textOf(diskPath(folder)));
  env.set("TEMP", textOf(diskPath(folder)));
#else
  env.set("TMPDIR", folder.string());
#endif
}

}  // namespace custodex::testing
