// Helpers of the Linux media preparation tests: prepared folders looked at through the system's
// sha256sum, independently of the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "testing/process.hpp"

namespace custodex::preparationtest {

namespace fs = std::filesystem;

// Runs "sha256sum -c" on the folder's own SHA256SUMS.txt from inside the folder; empty when it
// passes, otherwise what the tool said.
inline std::string checksumsFail(const fs::path& folder) {
  const auto check =
      testing::runProcess("sh", {"-c", "cd \"$1\" && sha256sum --strict -c SHA256SUMS.txt", "sh", folder.string()});
  return check.status == 0 ? std::string() : check.out + check.err;
}

// Every regular file below a folder with its size and digest as sha256sum reports them, keyed by
// the "/"-separated relative path.
struct outsideFile {
  std::int64_t Size = 0;
  std::string Sha256;
  bool operator==(const outsideFile&) const = default;
};
inline std::map<std::string, outsideFile> filesSeenBySha256sum(const fs::path& folder) {
  const auto listed = testing::runProcess(
      "sh", {"-c", "cd \"$1\" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum", "sh", folder.string()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::map<std::string, outsideFile> files;
  std::istringstream lines(listed.out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string path = line.substr(66 + 2);  // digest, two spaces, "./"
    files[path] = {static_cast<std::int64_t>(fs::file_size(folder / path)), line.substr(0, 64)};
  }
  return files;
}

}  // namespace custodex::preparationtest
