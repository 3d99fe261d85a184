// Helpers of the creation tests: a scratch folder per test, and files written, read and described
// with the standard library and the system, independently of the code under test (the fixture and
// the plain file helpers are the platform tests' own, shared).
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "platform/scratch.hpp"
#include "testing/files.hpp"
#include "testing/outcome.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

// A scratch folder per test, below root().
class createTest : public scratchTest {};

// Permission bits of the entry itself (links not followed); -1 when it cannot be looked at.
inline int modeOf(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace custodex::testing
