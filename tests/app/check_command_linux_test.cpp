// "--check-archive" run as a user would: the built program, disc folders prepared on the spot, the
// pre-write reference beside them or "-", and a new protocol file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/json/strict.hpp"
#include "media/media.hpp"
#include "media/preparation_testkit.hpp"
#include "media/reference_testkit.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"
#include "verify/protocol_testkit.hpp"
#include "verify/verification_protocol.hpp"

namespace custodex {
namespace {

using namespace referencetest;

std::string program() { return testing::builtProgram("custodex"); }

// The whole of standard output after a saved run. It names the protocol by file name alone, so
// each test using this line must call its protocol protokol.json, in whatever folder.
std::string outcomeLine(std::string_view outcome) {
  return "Kontrola: " + std::string(outcome) + " · výsledok: protokol.json\n";
}
std::string outcomeError(std::string_view outcome) {
  return "Výsledok kontroly: " + std::string(outcome) + ". Protokol bol uložený; nejde o úspešnú fyzickú kontrolu.\n";
}

// Inverting all eight bits changes the byte whatever its value was, and the file keeps its size,
// so only the checksum can give the damage away. The offset must lie inside the file, as the index
// is not checked.
void flipByte(const fs::path& path, std::int64_t offset) {
  std::string bytes = readFile(path);
  bytes[offset] = static_cast<char>(~bytes[offset]);
  fs::remove(path);
  writeFile(path, bytes);
}

// Two discs in two sets: disc 1 carries packages 1 and 2, disc 2 package 3.
struct preparedArchive {
  // Members are initialised in the order of declaration, and Prepared is built from Tmp.path(), so
  // Tmp has to stay first.
  tempDir Tmp = scratch();
  preparedOutput Prepared = prepareWithReference(Tmp.path() / "out", 2, 2);

  // Beside the "out" folder rather than in it, which keeps the protocol outside the prepared
  // output.
  fs::path protocol() const { return Tmp.path() / "protokol.json"; }
  // The reference lies directly in the output folder. Offering that folder itself as a disc
  // therefore gives a source that contains its own reference, which one failure case relies on.
  std::string reference() const { return (Prepared.Output / kReferenceFileName).string(); }
  std::string disc(int set, int disc) const {
    return preparedDiscDir(Prepared.Output, Prepared.Manifest, set, disc).string();
  }
  std::vector<std::string> allDiscs() const { return {disc(1, 1), disc(1, 2), disc(2, 1), disc(2, 2)}; }
};

using protocoltest::issuesOf;
using protocoltest::readProtocol;

// Runs the program once per case and checks its exit status, both output streams and the protocol
// read back from disk. Every case ends in a saved protocol, including those with damaged, missing
// or foreign discs.
TEST(CheckCommand, SavesTheProtocolAndExitsByItsOutcome) {
  struct Case {
    std::string what;
    // Called just before the program starts, so a case can also damage the disc folders here. The
    // first string returned is the reference or "-", the rest are the discs in the order offered.
    std::function<std::vector<std::string>(const preparedArchive&)> args;  // after the protocol path
    std::string outcome;
    // Each entry is the medium, the issue code and the file id, separated by spaces.
    std::vector<std::string> issues;
    std::vector<std::string> missing;
    std::string lastAttempt = "passed";
  };
  const Case cases[] = {
      {"every disc folder with the reference",
       [](const preparedArchive& a) {
         std::vector<std::string> args = {a.reference()};
         for (const std::string& d : a.allDiscs()) args.push_back(d);
         return args;
       },
       "diagnostic_pass"},
      {"one flipped byte in a package",
       [](const preparedArchive& a) {
         // Package 2 is on disc 1 of both sets, and only the copy in set 2 is damaged. The one
         // issue expected must therefore name S002-D000000001, with nothing reported for set 1.
         flipByte(fs::path(a.disc(2, 1)) / "ARCHIV" / "archive-000000002.tar", 100);
         std::vector<std::string> args = {a.reference()};
         for (const std::string& d : a.allDiscs()) args.push_back(d);
         return args;
       },
       "failed",
       {"S002-D000000001 checksum_mismatch P000000002"}},
      {"an extra file",
       [](const preparedArchive& a) {
         writeFile(fs::path(a.disc(1, 2)) / "ARCHIV" / "notes.txt", "x");
         std::vector<std::string> args = {a.reference()};
         for (const std::string& d : a.allDiscs()) args.push_back(d);
         return args;
       },
       // The package and then the note: the second entry that is not a folder.
       "failed",
       {"S001-D000000002 unexpected_file U000002"}},
      {"a missing disc",
       [](const preparedArchive& a) {
         // Every disc offered is intact, so the issue list stays empty; the gap shows only in the
         // outcome and in the missing media.
         return std::vector<std::string>{a.reference(), a.disc(1, 1), a.disc(2, 1), a.disc(2, 2)};
       },
       "incomplete",
       {},
       {"S001-D000000002"}},
      {"without a reference",
       [](const preparedArchive& a) {
         std::vector<std::string> args = {"-"};
         for (const std::string& d : a.allDiscs()) args.push_back(d);
         return args;
       },
       "reference_unavailable"},
      {"without a reference, one disc short",
       [](const preparedArchive& a) {
         // The missing disc outweighs the missing reference: the outcome is incomplete, not
         // reference_unavailable as with all four discs.
         return std::vector<std::string>{"-", a.disc(1, 1), a.disc(1, 2), a.disc(2, 1)};
       },
       "incomplete",
       {},
       {"S002-D000000002"}},
      {"a disc of another archive among them",
       [](const preparedArchive& a) {
         // The callback gives the second archive a different ArchiveID. Its disc is offered
         // between two proper ones, so the last attempt still passes and the protocol is saved; a
         // rejected last attempt would leave none. Set 2 is never offered, hence both of its discs
         // are missing.
         const preparedOutput other = prepareWithReference(
             a.Tmp.path() / "other", 1, 1, [](jobManifest& m) { m.ArchiveID = "33333333333333333333333333333333"; });
         return std::vector<std::string>{a.reference(), a.disc(1, 1),
                                         preparedDiscDir(other.Output, other.Manifest, 1, 1).string(), a.disc(1, 2)};
       },
       "incomplete",
       {},
       {"S002-D000000001", "S002-D000000002"}},
  };
  for (const Case& c : cases) {
    // A fresh archive for each case, because some cases alter the disc folders and the program
    // refuses a protocol file that already exists.
    const preparedArchive archive;
    std::vector<std::string> args = {"--check-archive", archive.protocol().string()};
    for (const std::string& a : c.args(archive)) args.push_back(a);
    const testing::ProcessResult r = testing::runProcess(program(), args);
    // Status 2 means that the protocol was saved but the run is no successful physical check. Disc
    // folders get no further than that, even when all of them match; status 1 is for runs that
    // save nothing.
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.out, outcomeLine(c.outcome)) << c.what;
    EXPECT_EQ(r.err, outcomeError(c.outcome)) << c.what;
    const verificationResult p = readProtocol(archive.protocol());
    EXPECT_EQ(p.Summary.Outcome, c.outcome) << c.what;
    EXPECT_EQ(issuesOf(p), c.issues) << c.what;
    EXPECT_EQ(p.Summary.MissingMedia, c.missing) << c.what;
    EXPECT_EQ(p.Attempts.back().Outcome, c.lastAttempt) << c.what;
    for (const verifiedMedium& m : p.Media) EXPECT_EQ(m.SourceKind, "folder") << c.what;
    // args[0] is the option and args[1] the protocol path, so args[2] is the reference or "-".
    EXPECT_EQ(p.Reference.Type, args[2] == "-" ? "on_media" : "prewrite") << c.what;
    if (c.what == "a disc of another archive among them") {
      // The rejected disc counts as an attempt too, so three discs give three entries. The size is
      // asserted first because Attempts[1] is read next.
      ASSERT_EQ(p.Attempts.size(), 3u);
      EXPECT_EQ(p.Attempts[1].Outcome, "rejected");
      EXPECT_EQ(p.Attempts[1].Codes, std::vector<std::string>{"wrong_medium"});
    }
  }
}

// Disc folders as the media preparation itself lays them out, with its recovery programs, README and
// reference: every medium passes, and disc folders can never give more than a diagnostic pass.
TEST(CheckCommand, WhatThePreparationWritesPassesTheCheck) {
  const tempDir tmp = scratch();
  preparationtest::preparationInput input = preparationtest::packagesInOutput(tmp.path(), 3, 20'000, 2, 2);
  ASSERT_EQ(failure(prepareMedia(Context(), input.Output, input.Manifest, {}, input.Options)), "");
  // The loops below ask for exactly two discs in each of two sets, so another layout has to stop
  // the test here.
  ASSERT_EQ(input.Manifest.Discs.size(), 2u);
  std::vector<std::string> discs;
  for (int set = 1; set <= 2; ++set)
    for (int disc = 1; disc <= 2; ++disc)
      discs.push_back(preparedDiscDir(input.Output, input.Manifest, set, disc).string());

  struct Case {
    std::string reference, outcome;
  };
  for (const Case& c :
       {Case{(input.Output / kReferenceFileName).string(), "diagnostic_pass"}, Case{"-", "reference_unavailable"}}) {
    // A folder for each outcome lets both runs use the name protokol.json, which the expected
    // output contains, without the second run meeting the first one's file.
    const fs::path protocol = tmp.path() / "checks" / c.outcome / "protokol.json";
    fs::create_directories(protocol.parent_path());
    std::vector<std::string> args = {"--check-archive", protocol.string(), c.reference};
    args.insert(args.end(), discs.begin(), discs.end());
    const testing::ProcessResult r = testing::runProcess(program(), args);
    EXPECT_EQ(r.status, 2) << c.reference;
    EXPECT_EQ(r.out, outcomeLine(c.outcome)) << c.reference;
    EXPECT_EQ(r.err, outcomeError(c.outcome)) << c.reference;
    const verificationResult p = readProtocol(protocol);
    // Two sets of two discs. All four pass without a reference as well; only the outcome of the
    // run differs.
    EXPECT_EQ(p.Summary.PassedMedia, 4) << c.reference;
    EXPECT_TRUE(p.Summary.ExpectedSetsKnown) << c.reference;
    for (const verifiedMedium& m : p.Media) {
      // Without a reference, one file more is read on each medium than is expected, and it is not
      // counted as compared: with 5 files expected, 6 are read and 5 compared.
      EXPECT_EQ(m.FilesRead, c.reference == "-" ? m.FilesExpected + 1 : m.FilesExpected) << c.reference;
      EXPECT_EQ(m.FilesCompared, m.FilesExpected) << c.reference;
    }
  }
}

TEST(CheckCommand, TheProtocolNamesTheProgramsVersion) {
  const preparedArchive archive;
  const testing::ProcessResult version = testing::runProcess(program(), {"--version"});
  ASSERT_TRUE(version.out.starts_with("CUSTODEX "));
  // One disc is enough, since an incomplete run still saves its protocol. The exit status is not
  // looked at.
  testing::runProcess(program(), {"--check-archive", archive.protocol().string(), "-", archive.disc(1, 1)});
  // Cuts off the 9 characters of "CUSTODEX " and the final newline, 10 in all: "CUSTODEX 1.2\n"
  // has 13 characters, so 3 are taken from position 9, giving "1.2".
  const std::string expected = version.out.substr(9, version.out.size() - 10);
  EXPECT_EQ(readProtocol(archive.protocol()).AppVersion, expected);
}

// Covers wrong usage, unusable paths and a rejected last disc. Each must exit with 1, print
// nothing to standard output, explain itself on the error stream and leave no new protocol behind.
TEST(CheckCommand, FailuresThatSaveNothingExitWithOne) {
  const std::string usage = "Použitie: --check-archive NOVY_PROTOKOL.json REFERENCIA.json|- DISK [DISK…]\n";
  const std::string rejectedLast =
      "Posledný pokus bol odmietnutý. Predchádzajúci úspech sa nesmie vydať za jeho výsledok. Zopakujte kontrolu "
      "konkrétneho správneho média; história pokusov zostane zachovaná\n";
  struct Case {
    std::string what;
    // Unlike in the first test, the protocol path is part of what a case returns, so that a case
    // can leave it out or place it elsewhere.
    std::function<std::vector<std::string>(const preparedArchive&)> args;
    std::string err;  // empty: any text
  };
  const Case cases[] = {
      {"no arguments", [](const preparedArchive&) { return std::vector<std::string>{}; }, usage},
      {"no disc",
       [](const preparedArchive& a) {
         return std::vector<std::string>{a.protocol().string(), a.reference()};
       },
       usage},
      {"an existing protocol file",
       [](const preparedArchive& a) {
         writeFile(a.protocol(), "earlier protocol\n");
         return std::vector<std::string>{a.protocol().string(), a.reference(), a.disc(1, 1)};
       },
       ""},
      {"a protocol inside a checked disc folder",
       [](const preparedArchive& a) {
         // The protocol's folder is the second disc offered, so the target has to be compared with
         // all the discs and not just the first.
         return std::vector<std::string>{(fs::path(a.disc(1, 2)) / "protokol.json").string(), a.reference(),
                                         a.disc(1, 1), a.disc(1, 2)};
       },
       "Výsledok uložte mimo kontrolovaného média, napríklad na pracovný USB kľúč\n"},
      {"a reference that is no reference",
       [](const preparedArchive& a) {
         // The manifest comes from disc 1 while disc 2 is the one checked. The reference thus lies
         // outside the source, and the run has to fail on the file's content instead.
         return std::vector<std::string>{a.protocol().string(), a.disc(1, 1) + "/manifest.json", a.disc(1, 2)};
       },
       ""},
      {"the reference inside the disc folder",
       [](const preparedArchive& a) {
         return std::vector<std::string>{a.protocol().string(), a.reference(), a.Prepared.Output.string()};
       },
       "Predzápisová referencia musí byť mimo kontrolovaného média/priečinka\n"},
      {"a correct run whose last disc is turned away",
       [](const preparedArchive& a) {
         std::vector<std::string> args = {a.protocol().string(), a.reference()};
         for (const std::string& d : a.allDiscs()) args.push_back(d);
         // This path is never created. The four discs before it would give a diagnostic pass by
         // themselves, yet the rejected last attempt alone makes the run exit with 1 and save
         // nothing.
         args.push_back((a.Tmp.path() / "no-disc-here").string());
         return args;
       },
       rejectedLast},
  };
  for (const Case& c : cases) {
    const preparedArchive archive;
    const bool existed = fs::exists(archive.protocol());
    std::vector<std::string> args = {"--check-archive"};
    for (const std::string& a : c.args(archive)) args.push_back(a);
    const std::string before = existed ? readFile(archive.protocol()) : "";
    const testing::ProcessResult r = testing::runProcess(program(), args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    if (c.err.empty())
      EXPECT_NE(r.err, "") << c.what;
    else
      EXPECT_EQ(r.err, c.err) << c.what;
    // An earlier protocol must survive with its content unchanged; in the other cases no file may
    // appear at the usual path.
    if (c.what == "an existing protocol file")
      EXPECT_EQ(readFile(archive.protocol()), "earlier protocol\n");
    else
      EXPECT_FALSE(fs::exists(archive.protocol())) << c.what;
    // Matters for the case that aims the protocol into this disc folder: the refusal must come
    // before anything is written there.
    EXPECT_FALSE(fs::exists(fs::path(archive.disc(1, 2)) / "protokol.json")) << c.what;
  }
}

}  // namespace
}  // namespace custodex
