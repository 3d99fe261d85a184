// Test helpers: a saved verification protocol read back, and its issues as short texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/json/strict.hpp"
#include "media/reference_records.hpp"
#include "testing/files.hpp"
#include "verify/verification_protocol.hpp"

namespace custodex::protocoltest {

// The protocol saved at path; a protocol that does not read back fails the test.
inline verificationResult readProtocol(const std::filesystem::path& path) {
  verificationResult r;
  const Result<> decoded = jsonStrict(testing::readFile(path), r);
  EXPECT_TRUE(decoded.has_value()) << path << ": " << decoded.error().message();
  return r;
}

// Every issue as "S001-D000000001 <code> <file id>", medium by medium.
inline std::vector<std::string> issuesOf(const verificationResult& r) {
  std::vector<std::string> issues;
  for (const verifiedMedium& m : r.Media)
    for (const verificationIssue& i : m.Issues)
      issues.push_back(mediumKey(m.Set, m.Disc) + " " + i.Code + " " + i.FileID);
  return issues;
}

}  // namespace custodex::protocoltest
