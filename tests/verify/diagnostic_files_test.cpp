/*
 * Checks how diagnosticFiles builds a file list for a disc from the job manifest and the disc's
 * SHA256SUMS.txt. Each table row supplies the text of a list, or none, and expects either the
 * merged records or an error code. Packages take size and digest from the manifest, while other
 * paths come from the list with size -1. The folder receives nothing but the list, so no record
 * depends on the named files being there.
 */
#include "verify/diagnostic_files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

std::string digestOf(char c) { return std::string(64, c); }

// One list line: 64 digest characters, two spaces, the path and a line feed. The malformed rows
// below each break one of these parts.
std::string line(char digest, std::string_view path) { return digestOf(digest) + "  " + std::string(path) + "\n"; }

// "path size digest-letter" per file, in list order, with the ids checked to count from F000001.
std::vector<std::string> described(const std::vector<referenceFile>& files) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Ids follow the position after sorting, so they are checked here and left out of the text.
    EXPECT_EQ(files[i].ID, referenceFileID(i + 1));
    out.push_back(files[i].Path + " " + std::to_string(files[i].SizeBytes) + " " + files[i].Sha256.substr(0, 1));
  }
  return out;
}

TEST(DiagnosticFiles, PackagesOfTheDiscAndTheChecksumListSortedAndNumbered) {
  // Packages 1 and 2 on disc 1, package 3 on disc 2.
  jobManifest manifest = fixtureManifest(2);
  // One-character digests let a row agree with the manifest through line('1', p1) or contradict it
  // through line('9', p1).
  manifest.Packages[0].Sha256 = digestOf('1');
  manifest.Packages[1].Sha256 = digestOf('2');
  const std::string p1 = "ARCHIV/" + manifest.Packages[0].Name;
  const std::string p2 = "ARCHIV/" + manifest.Packages[1].Name;
  const std::string s1 = std::to_string(manifest.Packages[0].SizeBytes);
  const std::string s2 = std::to_string(manifest.Packages[1].SizeBytes);

  struct Case {
    std::string what;
    std::optional<std::string> list;  // none: no SHA256SUMS.txt
    std::vector<std::string> files;   // empty with error set: refused
    std::string error;
  };
  const std::vector<std::string> packagesOnly = {p1 + " " + s1 + " 1", p2 + " " + s2 + " 2"};
  // Paths sort by byte value, so B.txt comes before b.txt and PROGRAM before README.txt. A
  // repeated path is merged when its digests agree and refused when they differ, whether the other
  // digest comes from the list or the manifest.
  const Case cases[] = {
      {"no list", std::nullopt, packagesOnly, ""},
      {"an empty list", "", packagesOnly, ""},
      {"a list as the preparation writes it",
       line('2', p2) + line('1', p1) + line('c', "README.txt") + line('d', "PROGRAM/CUSTODEX-Linux.run"),
       {p1 + " " + s1 + " 1", p2 + " " + s2 + " 2", "PROGRAM/CUSTODEX-Linux.run -1 d", "README.txt -1 c"},
       ""},
      {"byte order: upper case before lower case",
       line('a', "b.txt") + line('b', "B.txt"),
       {p1 + " " + s1 + " 1", p2 + " " + s2 + " 2", "B.txt -1 b", "b.txt -1 a"},
       ""},
      {"carriage returns and no final line feed",
       digestOf('c') + "  x.txt\r\n" + digestOf('d') + "  y.txt",
       {p1 + " " + s1 + " 1", p2 + " " + s2 + " 2", "x.txt -1 c", "y.txt -1 d"},
       ""},
      {"a path listed twice alike",
       line('c', "x.txt") + line('c', "x.txt"),
       {p1 + " " + s1 + " 1", p2 + " " + s2 + " 2", "x.txt -1 c"},
       ""},
      {"an empty line", line('c', "x.txt") + "\n" + line('d', "y.txt"), {}, "invalid_checksum_list"},
      {"one space between digest and path", digestOf('c') + " x.txt\n", {}, "invalid_checksum_list"},
      {"a digest in upper case", line('C', "x.txt"), {}, "invalid_checksum_list"},
      {"a digest too short", std::string(63, 'c') + "  x.txt\n", {}, "invalid_checksum_list"},
      {"no path", digestOf('c') + "  \n", {}, "invalid_checksum_list"},
      {"a line too long", line('c', std::string(8200, 'x')), {}, "invalid_checksum_list"},
      {"a path into the metadata folder", line('c', ".custodex/package.json"), {}, "invalid_checksum_path"},
      {"a path leaving the disc", line('c', "../x.txt"), {}, "invalid_checksum_path"},
      {"an absolute path", line('c', "/etc/passwd"), {}, "invalid_checksum_path"},
      {"a package with another digest", line('9', p1), {}, "conflicting_checksums"},
      {"a path listed with two digests", line('c', "x.txt") + line('d', "x.txt"), {}, "conflicting_checksums"},
  };
  for (const Case& c : cases) {
    const tempDir tmp = scratch();
    // A missing list and an empty one are separate rows, though both expect the packages alone.
    if (c.list) writeFile(tmp.path() / "SHA256SUMS.txt", *c.list);
    // Asks for disc 1, which is why package 3 appears in no expected result.
    const Result<std::vector<referenceFile>> files = diagnosticFiles(tmp.path(), 1, manifest);
    if (!c.error.empty()) {
      // Refusals are compared by their code, and a refused list yields no partial result to look
      // at.
      EXPECT_EQ(failure(files), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(files.has_value()) << c.what << ": " << files.error().message();
    EXPECT_EQ(described(*files), c.files) << c.what;
  }
}

// A list that is a link: diagnostic_files_linux_test.cpp.

}  // namespace
}  // namespace custodex
