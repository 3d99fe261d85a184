// Helpers of the platform tests: a scratch folder per test, files written and read with the
// standard library (independently of the code under test), and work done as an ordinary user.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <grp.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "base/result.hpp"
#include "platform/temp.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

class scratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = tempDir::make({}, "custodex-platform-test-");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
  }
  const fs::path& root() const { return scratch_.path(); }

 private:
  tempDir scratch_;
};

// The outcome of an operation without its value, for tables of operations of different types.
template <class T>
Result<> outcome(Result<T>&& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

inline void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `work` in a child process as the ordinary user "nobody" when the tests run as root (root
// passes every permission check, which would hide what an ordinary user meets). `owned` is handed
// over to that user first. Returns the work's verdict.
inline bool runAsOrdinaryUser(const fs::path& owned, const std::function<bool()>& work) {
  if (::geteuid() != 0) return work();
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  if (::chown(owned.c_str(), kNobody, kNogroup) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0;
    ::_exit(dropped && work() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace custodex::testing
