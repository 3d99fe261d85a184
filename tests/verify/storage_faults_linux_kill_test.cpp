// "--check-archive" run as a user would, with the reads of one file of the discs failing the way a
// scratched disc fails them (the fault shim of the tests, loaded into the program): the protocol is
// saved and records the read error of exactly that file on every disc that carries it, and the
// program exits as it does for any check short of success.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/json/strict.hpp"
#include "media/disc_permissions.hpp"
#include "media/reference_testkit.hpp"
#include "testing/outcome.hpp"
#include "testing/process.hpp"
#include "testing/storage_faults.hpp"
#include "verify/protocol_testkit.hpp"
#include "verify/verification_protocol.hpp"

namespace custodex {
namespace {

using namespace referencetest;

using protocoltest::issuesOf;
using protocoltest::readProtocol;

// Two sets of two discs: disc 1 of each set carries packages 1 and 2, disc 2 package 3.
TEST(CheckUnderReadErrors, AnUnreadableFileFailsItsMediumInTheProtocol) {
  const struct {
    std::string Name;
    std::string File;  // the end of the path whose reads fail
    std::int64_t BadFrom;
    std::int64_t Disc;  // in each set, the disc that carries the file
    std::vector<std::string> Issues;
    std::string Outcome = "failed";
    int Rejected = 0;  // attempts turned away before the disc was read
  } cases[] = {
      {"a package unreadable from its first byte",
       "/ARCHIV/archive-000000002.tar",
       0,
       1,
       {"S001-D000000001 read_error P000000002", "S002-D000000001 read_error P000000002"}},
      {"a bad spot inside a package",
       "/ARCHIV/archive-000000003.tar",
       512,
       2,
       {"S001-D000000002 read_error P000000003", "S002-D000000002 read_error P000000003"}},
      // A disc whose identity cannot be read is no disc of the archive as far as the check can
      // tell: every attempt is rejected and nothing counts as checked.
      {"the identity of every disc unreadable", "/medium.json", 0, 0, {}, "incomplete", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir tmp = scratch();
    const preparedOutput prepared = prepareWithReference(tmp.path() / "out", 2, 2);
    const fs::path protocol = tmp.path() / "protokol.json";
    std::vector<std::string> args = {"--check-archive", protocol.string(),
                                     (prepared.Output / kReferenceFileName).string()};
    for (int set = 1; set <= 2; ++set)
      for (int disc = 1; disc <= 2; ++disc)
        args.push_back(preparedDiscDir(prepared.Output, prepared.Manifest, set, disc).string());

    std::vector<std::string> command = testing::readFault(c.File, c.BadFrom);
    command.push_back(testing::builtProgram("custodex"));
    command.insert(command.end(), args.begin(), args.end());
    const testing::ProcessResult r = testing::runProcess("env", command);

    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "Kontrola: " + c.Outcome + " · výsledok: protokol.json\n");
    EXPECT_EQ(r.err, "Výsledok kontroly: " + c.Outcome + ". Protokol bol uložený; nejde o úspešnú fyzickú kontrolu.\n");
    const verificationResult p = readProtocol(protocol);
    EXPECT_EQ(p.Summary.Outcome, c.Outcome);
    EXPECT_EQ(issuesOf(p), c.Issues);
    for (const verifiedMedium& m : p.Media)
      EXPECT_EQ(m.ReadStatus, m.Disc == c.Disc ? "failed" : "complete") << mediumKey(m.Set, m.Disc);
    EXPECT_EQ(std::ranges::count(p.Attempts, std::string("rejected"), &verificationAttempt::Outcome), c.Rejected);
  }
}

// A disc read by an account that does not own it, one of whose packages its owner closed to everybody
// (chmod 000): every other file is read (a prepared disc is open to every reader), the closed one is
// a read error in the protocol, and the person is told why and what to do.
TEST(CheckUnderReadErrors, APackageItsReaderMayNotOpenGetsTheOwnersAdvice) {
  const std::optional<testing::environmentList> reader = testing::boundReader();
  if (!reader) GTEST_SKIP() << "reading as another account needs setpriv";
  const tempDir tmp = scratch();
  const preparedOutput prepared = prepareWithReference(tmp.path() / "out", 1, 1);
  ASSERT_EQ(testing::outcomeText(openDiscsToAll(Context(), prepared.Output, prepared.Manifest, 1)), "<success>");
  const fs::path disc = preparedDiscDir(prepared.Output, prepared.Manifest, 1, 1);
  const fs::path closed = disc / "ARCHIV" / "archive-000000001.tar";
  fs::permissions(closed, fs::perms::none);
  testing::openWayDown(tmp.path(), prepared.Output);
  const fs::path saved = tmp.path() / "protokoly";
  fs::create_directory(saved);
  fs::permissions(saved, fs::perms::all);

  std::vector<std::string> command = {"LC_ALL=C.UTF-8"};
  command.insert(command.end(), reader->begin(), reader->end());
  for (const std::string& arg : {testing::builtProgram("custodex"), std::string("--check-archive"),
                                 (saved / "protokol.json").string(), std::string("-"), disc.string()})
    command.push_back(arg);
  const testing::ProcessResult r = testing::runProcess("env", command);

  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "Otvorenie " + closed.string() +
                       ": prístup odmietnutý (Permission denied). Disk čítajte ako jeho vlastník alebo ako správca.\n"
                       "Kontrola: failed · výsledok: protokol.json\n");
  const verificationResult p = readProtocol(saved / "protokol.json");
  EXPECT_EQ(issuesOf(p), std::vector<std::string>{"S001-D000000001 read_error P000000001"});
  ASSERT_EQ(p.Media.size(), 1u);
  EXPECT_EQ(p.Media[0].FilesCompared + 1, p.Media[0].FilesExpected);
}

}  // namespace
}  // namespace custodex
