// The fixture of the disc check session tests: a prepared archive with its reference, a mount table
// of the test's own, and the run over one changed disc (verification_session_test.cpp and, for links
// and named pipes, verification_session_linux_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "platform/paths.hpp"
#include "verify/fake_mounts_testkit.hpp"
#include "verify/reference_validation.hpp"
#include "verify/verification_session.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex::verifytest {

// Two sets of two discs: disc 1 carries packages 1 and 2, disc 2 package 3.
struct referenceRun {
  tempDir Tmp = scratch();
  preparedOutput Prepared = prepareWithReference(Tmp.path() / "out", 2, 2);
  fakeMounts Mounts{Tmp.path() / "sys"};

  fs::path reference() const { return Prepared.Output / pathFromText(kReferenceFileName); }
  fs::path disc(std::int64_t set, std::int64_t disc) const { return discDir(Prepared, set, disc); }

  verificationSession open(const fs::path& reference) const {
    return mustHave(newVerificationSession(disc(1, 1), reference, kOriginSelected, Mounts.kind()), "session");
  }
  verificationSession withReference() const { return open(reference()); }
  verificationSession diagnostic() const { return open({}); }

  // The id the reference gives a file of a medium.
  std::string referenceID(std::int64_t set, std::int64_t discIndex, std::string_view path) const {
    const prewriteReference ref = mustHave(loadReference(reference()), "reference").Reference;
    for (const referenceMedium& m : ref.Media)
      if (m.Identity.Set == set && m.Identity.Disc == discIndex)
        for (const referenceFile& f : m.Files)
          if (f.Path == path) return f.ID;
    throw std::runtime_error("no file " + std::string(path));
  }
};

// The id a diagnostic run gives a path of a prepared disc: its place among the paths of the disc's
// checksum list (which names every package too), sorted byte by byte.
inline std::string checksumListID(const fs::path& disc, const std::string& path) {
  std::vector<std::string> paths;
  std::istringstream lines(readFile(disc / "SHA256SUMS.txt"));
  for (std::string line; std::getline(lines, line);) paths.push_back(line.substr(66));
  std::sort(paths.begin(), paths.end());
  const auto at = std::find(paths.begin(), paths.end(), path);
  if (at == paths.end()) throw std::runtime_error("not listed: " + path);
  return referenceFileID(static_cast<std::size_t>(at - paths.begin()) + 1);
}

inline void check(verificationSession& run, const fs::path& source) {
  const Result<> checked = run.check(Context(), source);
  ASSERT_TRUE(checked.has_value()) << checked.error().message();
}

inline std::size_t regularFilesBelow(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// A change made to disc 1 of set 1, and the issues it must give with the reference and without:
// "code:file id", where "U" stands for the id of the last entry of the disc and "F path" for the
// path's id in the list that the run compares with.
struct contentChange {
  std::string what;
  std::function<void(const fs::path& disc)> tamper;
  std::vector<std::string> withReference;
  std::vector<std::string> diagnostic;
  std::string readStatus = "complete";
};

inline void expectContentChange(const contentChange& c) {
  for (const bool withReference : {true, false}) {
    referenceRun fixture;
    const fs::path disc = fixture.disc(1, 1);
    c.tamper(disc);
    std::size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(disc)) entries += e.is_directory() ? 0 : 1;

    verificationSession run = withReference ? fixture.withReference() : fixture.diagnostic();
    check(run, disc);
    ASSERT_EQ(run.latest.size(), 1u) << c.what;
    const verifiedMedium& m = run.latest.begin()->second;
    std::vector<std::string> expected = withReference ? c.withReference : c.diagnostic;
    for (std::string& issue : expected) {
      if (issue.ends_with(":U")) issue += sprintf("%06d", entries);
      const std::size_t f = issue.find(":F ");
      if (f == std::string::npos) continue;
      const std::string path = issue.substr(f + 3);
      issue.resize(f + 1);
      issue += withReference ? fixture.referenceID(1, 1, path) : checksumListID(fixture.disc(1, 1), path);
    }
    const std::string mode = withReference ? " with the reference" : " diagnostic";
    EXPECT_EQ(codesOf(m), expected) << c.what << mode;
    EXPECT_EQ(m.Outcome, expected.empty() ? "passed" : "failed") << c.what << mode;
    EXPECT_EQ(m.ReadStatus, expected.empty() ? "complete" : c.readStatus) << c.what << mode;
  }
}

}  // namespace custodex::verifytest
