// Helpers of the check tests: prepared disc folders from the reference fixtures and small tamperings
// of disc content (the fixture mount table that makes chosen folders count as optical media is
// Linux's own: verify/fake_mounts_testkit.hpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "media/reference_testkit.hpp"
#include "verify/verification_records.hpp"
#include "verify/verification_session.hpp"

namespace custodex::verifytest {

using namespace referencetest;

// Flips every bit of one byte of a file in place.
inline void flipByte(const fs::path& path, std::int64_t offset) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(offset);
  char c = 0;
  f.get(c);
  f.seekp(offset);
  f.put(static_cast<char>(~c));
  ASSERT_TRUE(f.good()) << path;
}

inline fs::path discDir(const preparedOutput& prepared, std::int64_t set, std::int64_t disc) {
  return preparedDiscDir(prepared.Output, prepared.Manifest, set, disc);
}

inline std::vector<std::string> codesOf(const verifiedMedium& medium) {
  std::vector<std::string> codes;
  for (const verificationIssue& issue : medium.Issues) codes.push_back(issue.Code + ":" + issue.FileID);
  return codes;
}

inline std::vector<std::string> outcomesOf(const std::vector<verificationAttempt>& attempts) {
  std::vector<std::string> outcomes;
  for (const verificationAttempt& a : attempts) {
    std::string codes;
    for (const std::string& c : a.Codes) codes += (codes.empty() ? "" : ",") + c;
    outcomes.push_back(a.Outcome + "(" + codes + ")");
  }
  return outcomes;
}

}  // namespace custodex::verifytest
