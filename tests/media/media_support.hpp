// Helpers of the media tests: distribution folders made on the spot, the environment variables that
// steer the program search, file modes, and the limit that makes writes fail on purpose.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scratch.hpp"
#include "testing/distribution.hpp"

namespace custodex::testing {

inline void writeTree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& [name, content] : files) {
    fs::create_directories((root / name).parent_path());
    writeText(root / name, content);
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
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::uint32_t modeOf(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Makes every write beyond `bytes` of one file fail ("file too large") while it lives (the
// limit holds for root too, unlike permissions).
class fileSizeLimit {
 public:
  explicit fileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  fileSizeLimit(const fileSizeLimit&) = delete;
  fileSizeLimit& operator=(const fileSizeLimit&) = delete;
  ~fileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previousSignal_);
  }

 private:
  rlimit saved_{};
  sighandler_t previousSignal_ = SIG_DFL;
};

}  // namespace custodex::testing
