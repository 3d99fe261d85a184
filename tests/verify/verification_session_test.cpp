/*
 * Exercises a verification session against real folders: a test prepares discs or a plain folder,
 * damages or mounts them, hands each to check, and then inspects what the session kept. Two
 * records carry the results. One holds the current result per medium, keyed by set and disc and
 * overwritten by a later check; the other is a growing log of attempts, in which turned-away media
 * appear too. The run's summary is computed from the session on request, so the tests ask for it
 * after the checks. Read failures are forced by swapping the session's open functions, and drive
 * kinds by registering mounts in the fixture.
 */
#include "verify/verification_session.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "formats/json/strict.hpp"
#include "platform/paths.hpp"
#include "verify/reference_validation.hpp"
#include "verify/session_testkit.hpp"
#include "verify/verification_protocol.hpp"

namespace custodex {
namespace {

using namespace verifytest;

// The contents are intact in all three cases, so the outcome turns on the source alone: a single
// medium read from a folder lowers the whole run from verified to diagnostic_pass. That is no
// failure, which is why the reasons stay empty and every file still counts as compared.
TEST(VerificationSession, OnlyOpticalMediaOfEverySetAreVerified) {
  struct Case {
    std::string what;
    std::vector<std::pair<int, int>> opticalMedia;  // set, disc
    std::string outcome;
    bool diagnostic;
  };
  const std::vector<std::pair<int, int>> all = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  const Case cases[] = {
      {"every medium from an optical drive", all, "verified", false},
      {"one medium from a folder", {{1, 1}, {1, 2}, {2, 2}}, "diagnostic_pass", true},
      {"every medium from folders", {}, "diagnostic_pass", true},
  };
  for (const Case& c : cases) {
    referenceRun fixture;
    // Only the listed discs are registered as optical; a path that is not registered is reported
    // as a folder. With {1,1}, {1,2} and {2,2} listed, disc 1 of set 2 is the odd one out.
    for (const auto& [set, disc] : c.opticalMedia) fixture.Mounts.mount(fixture.disc(set, disc), true);
    verificationSession run = fixture.withReference();
    // Any order will do.
    for (const auto& [set, disc] : {std::pair{2, 2}, {1, 1}, {2, 1}, {1, 2}}) check(run, fixture.disc(set, disc));

    const verificationResult result = run.result();
    EXPECT_EQ(result.Summary.Outcome, c.outcome) << c.what;
    EXPECT_EQ(result.Diagnostic, c.diagnostic) << c.what;
    EXPECT_EQ(result.Summary.Reasons, std::vector<std::string>{}) << c.what;
    EXPECT_EQ(result.Summary.PassedMedia, 4) << c.what;
    EXPECT_EQ(result.Summary.CheckedSets, 2) << c.what;
    ASSERT_EQ(result.Media.size(), 4u) << c.what;
    for (const verifiedMedium& m : result.Media) {
      // The casts give the pair the same type as the list's elements, which std::count needs to
      // compare them. No list repeats a pair, so the count is 0 or 1 and converts cleanly to bool.
      const bool optical = std::count(c.opticalMedia.begin(), c.opticalMedia.end(), std::pair{int(m.Set), int(m.Disc)});
      EXPECT_EQ(m.SourceKind, optical ? "optical" : "folder") << c.what;
      EXPECT_EQ(m.FilesRead, m.FilesExpected) << c.what;
      EXPECT_EQ(m.FilesCompared, m.FilesExpected) << c.what;
      EXPECT_EQ(m.ProductOrigin, "unknown") << c.what;
      EXPECT_EQ(m.Closure, "unknown") << c.what;
    }
    // Media ordered by set, then disc, whatever the order they were offered in.
    EXPECT_EQ(result.Media[0].Label, mediumLabel(kArchiveID, 1, 1)) << c.what;
    EXPECT_EQ(result.Media[3].Label, mediumLabel(kArchiveID, 2, 2)) << c.what;
    EXPECT_EQ(result.Reference.Type, "prewrite");
    EXPECT_EQ(result.Reference.ID, kReferenceID);
  }
}

TEST(VerificationSession, AMediumOfferedAgainReplacesItsResult) {
  referenceRun fixture;
  verificationSession run = fixture.withReference();
  check(run, fixture.disc(2, 1));
  check(run, fixture.disc(1, 1));
  EXPECT_EQ(run.latest.size(), 2u);
  EXPECT_TRUE(run.latest.contains("S002-D000000001"));

  // The disc is damaged in place, so the third check meets the same path and the same identity
  // with different content.
  flipByte(fixture.disc(1, 1) / "README.txt", 0);
  check(run, fixture.disc(1, 1));
  EXPECT_EQ(run.latest.size(), 2u);
  EXPECT_EQ(run.latest.at("S001-D000000001").Outcome, "failed");
  // The first pass of disc 1 stays in the log although its current result is now failed; replacing
  // a result must not erase history. Attempts are numbered from 1, so the third check is number 3.
  EXPECT_EQ(outcomesOf(run.attempts), (std::vector<std::string>{"passed()", "passed()", "failed(checksum_mismatch)"}));
  EXPECT_EQ(run.attempts.back().Number, 3);
  EXPECT_EQ(run.attempts.back().Set, 1);
  EXPECT_EQ(run.attempts.back().BytesRead, run.latest.at("S001-D000000001").BytesRead);
  // Disc 1 was read twice and both reads count here, so the total exceeds what the two current
  // results add up to.
  EXPECT_EQ(run.result().Summary.BytesReadAllAttempts,
            run.attempts[0].BytesRead + run.attempts[1].BytesRead + run.attempts[2].BytesRead);
}

// One tampering of disc 1 and what a run with the reference and a diagnostic run make of it.
TEST(VerificationSession, DiscContentChangesAreFoundWithTheirFileIDs) {
  // Each case gives the change, the codes expected with the reference, the codes expected from a
  // diagnostic run and, where it is not the type's default, the outcome. A code is followed by the
  // file's ID: P and the number for a package, F and the path for another expected file, U for one
  // nobody expected. A file cut to 10 bytes shows up as a checksum mismatch, with no code of its
  // own for size, and an extra file is reported only when there is a reference.
  const contentChange cases[] = {
      {"a package byte flipped",
       [](const fs::path& d) { flipByte(d / "ARCHIV" / "archive-000000001.tar", 700); },
       {"checksum_mismatch:P000000001"},
       {"checksum_mismatch:P000000001"}},
      {"a program byte flipped",
       [](const fs::path& d) { flipByte(d / "TOOLS" / "age-linux", 0); },
       {"checksum_mismatch:F TOOLS/age-linux"},
       {"checksum_mismatch:F TOOLS/age-linux"}},
      {"a package cut short",
       [](const fs::path& d) { fs::resize_file(d / "ARCHIV" / "archive-000000002.tar", 10); },
       {"checksum_mismatch:P000000002"},
       {"checksum_mismatch:P000000002"}},
      {"an extra file", [](const fs::path& d) { writeFile(d / "zz-extra.txt", "x"); }, {"unexpected_file:U"}, {}},
      {"a file removed",
       [](const fs::path& d) { fs::remove(d / "README.txt"); },
       {"missing_file:F README.txt"},
       {"missing_file:F README.txt"},
       "incomplete"},
  };
  for (const contentChange& c : cases) expectContentChange(c);
}

// The folder has neither a reference nor a checksum list nor an identity. It is still read to the
// end, 300,000 + 5 = 300,005 bytes in two files, and filed as set 1, disc 1 under a diagnostic
// label. A complete read is not a pass: with no checksum to compare, the medium and the run both
// fail.
TEST(VerificationSession, DiagnosticRunsWithoutExpectedFilesReadEverythingAndPassNothing) {
  const tempDir tmp = scratch();
  const fs::path folder = tmp.path() / "copy";
  writeFile(folder / "a.bin", contentOf(300'000, 1));
  writeFile(folder / "sub" / "b.bin", contentOf(5, 2));
  verificationSession run = mustHave(newVerificationSession(folder, {}, kOriginSelected), "session");
  EXPECT_EQ(run.info.Type, "none");
  check(run, folder);
  const verifiedMedium& m = run.latest.at("S001-D000000001");
  EXPECT_EQ(m.Label, "DIAGNOSTIC-001");
  EXPECT_EQ(m.Medium, "unknown");
  EXPECT_EQ(m.ChecksumStatus, "unavailable");
  EXPECT_EQ(m.ReadStatus, "complete");
  EXPECT_EQ(m.Outcome, "failed");
  EXPECT_EQ(m.FilesRead, 2);
  EXPECT_EQ(m.BytesRead, 300'005);
  EXPECT_EQ(m.SourceKind, "folder");
  const verificationResult result = run.result();
  EXPECT_EQ(result.Summary.Outcome, "failed");
  EXPECT_EQ(result.Mode, "UNKNOWN");
  EXPECT_EQ(result.Summary.Reasons, (std::vector<std::string>{"medium_failed", "prewrite_reference_unavailable"}));
}

TEST(VerificationSession, AMalformedChecksumListLeavesNothingToCompare) {
  const std::string digest(64, 'a');
  // Three near misses of the list format: an empty line at the end, one space instead of two
  // between digest and name, and a digest in capitals. Each one spoils the whole list, not just
  // its own line.
  const std::string cases[] = {
      digest + "  README.txt\n\n",
      digest + " README.txt\n",
      std::string(64, 'A') + "  README.txt\n",
  };
  for (const std::string& list : cases) {
    referenceRun fixture;
    const fs::path disc = fixture.disc(1, 1);
    fs::remove(disc / "SHA256SUMS.txt");
    writeFile(disc / "SHA256SUMS.txt", list);
    verificationSession run = fixture.diagnostic();
    check(run, disc);
    const verifiedMedium& m = run.latest.at("S001-D000000001");
    // One code without a file ID stands for the list as a whole. The files are not reported one by
    // one as unexpected, though each is still read, as the count below shows.
    EXPECT_EQ(codesOf(m), std::vector<std::string>{"invalid_checksum_list:"}) << list;
    EXPECT_EQ(m.FilesExpected, 0) << list;
    EXPECT_EQ(m.ChecksumStatus, "failed") << list;
    EXPECT_EQ(m.FilesRead, static_cast<std::int64_t>(regularFilesBelow(disc))) << list;
  }
}

TEST(VerificationSession, MediaOfAnotherArchiveAreTurnedAway) {
  referenceRun fixture;
  // The other archive also has a disc 1 in set 1, so the numbers alone would match this session;
  // the archive ID is what gives it away.
  const preparedOutput other = prepareWithReference(
      fixture.Tmp.path() / "other", 2, 2, [](jobManifest& m) { m.ArchiveID = "1111111111111111111111111111111a"; });
  struct Case {
    std::string what;
    bool withReference;
    std::string code;
  };
  for (const Case& c : {Case{"with the reference", true, "wrong_medium"}, Case{"diagnostic", false, "wrong_archive"}}) {
    verificationSession run = c.withReference ? fixture.withReference() : fixture.diagnostic();
    check(run, discDir(other, 1, 1));
    // A turned-away medium must not occupy a place among the current results, where it could pass
    // for disc 1 of this archive. It is only logged, with set and disc left at 0.
    EXPECT_TRUE(run.latest.empty()) << c.what;
    ASSERT_EQ(run.attempts.size(), 1u) << c.what;
    EXPECT_EQ(run.attempts[0].Outcome, "rejected") << c.what;
    EXPECT_EQ(run.attempts[0].Codes, std::vector<std::string>{c.code}) << c.what;
    EXPECT_EQ(run.attempts[0].Set, 0) << c.what;
    EXPECT_EQ(run.attempts[0].Disc, 0) << c.what;
  }
}

TEST(VerificationSession, DiagnosticIdentificationOfFoldersWithoutTheirIdentity) {
  struct Case {
    std::string what;
    std::string folderName;
    std::function<void(const fs::path&)> change;
    std::string result;  // a medium key or a rejection code
  };
  // The cases remove one source of identity after another: medium.json first, then the packages,
  // then a telling folder name. A folder called x says nothing, so the last source is tested by
  // disk02 alone. An identity that cannot be parsed falls through to the packages, but a readable
  // one that contradicts the disc is refused outright.
  const Case cases[] = {
      {"own identity", "x", [](const fs::path&) {}, "S001-D000000002"},
      {"by a package it holds", "x", [](const fs::path& d) { fs::remove(d / "medium.json"); }, "S001-D000000002"},
      {"by its folder name", "disk02",
       [](const fs::path& d) {
         fs::remove(d / "medium.json");
         fs::remove_all(d / "ARCHIV");
       },
       "S001-D000000002"},
      {"not at all", "x",
       [](const fs::path& d) {
         fs::remove(d / "medium.json");
         fs::remove_all(d / "ARCHIV");
       },
       "medium_unidentified"},
      {"an unreadable identity, by a package it holds", "x",
       [](const fs::path& d) {
         fs::remove(d / "medium.json");
         writeFile(d / "medium.json", "{}");
       },
       "S001-D000000002"},
      {"an identity that disagrees", "x",
       [](const fs::path& d) {
         mediumIdentity identity;
         mustHave(jsonStrict(readFile(d / "medium.json"), identity), "medium.json");
         // Only the label changes; set and disc still say disc 2, so the identity is well formed
         // but wrong.
         identity.Label = "disk01";
         fs::remove(d / "medium.json");
         writeFile(d / "medium.json", indentedJSON(identity));
       },
       "medium_identity_mismatch"},
  };
  for (const Case& c : cases) {
    referenceRun fixture;
    const fs::path copy = fixture.Tmp.path() / "copies" / pathFromText(c.folderName);
    // A recursive copy creates the target folder itself but not its parents, so these must exist
    // first.
    fs::create_directories(copy.parent_path());
    fs::copy(fixture.disc(1, 2), copy, fs::copy_options::recursive);
    c.change(copy);
    verificationSession run = fixture.diagnostic();
    EXPECT_EQ(run.sets, 2) << c.what;
    EXPECT_TRUE(run.setsKnown) << c.what;
    const Result<mediumIdentity> identity = run.medium(copy);
    // Folds success and failure into one string, so that a case can name either a medium key or a
    // rejection code.
    EXPECT_EQ(identity ? mediumKey(identity->Set, identity->Disc) : identity.error().message(), c.result) << c.what;
    // In these cases medium.json is gone or useless, so the label, part count and medium type must
    // have been filled in from elsewhere.
    if (identity && c.what != "own identity") {
      EXPECT_EQ(identity->Label, "disk02") << c.what;
      EXPECT_EQ(identity->Parts, 2) << c.what;
      EXPECT_EQ(identity->Medium, "dvd") << c.what;
    }
  }
}

TEST(VerificationSession, MediaThatCannotBeReadAreRecordedAsFailures) {
  referenceRun fixture;
  const fs::path drive = fixture.Tmp.path() / "drive";
  const fs::path away = fixture.Tmp.path() / "away";
  verificationSession run = fixture.withReference();

  // No medium was ever accepted at this path, so the rejection has no earlier result to spoil and
  // is logged alone.
  check(run, fixture.Tmp.path() / "nothing-here");
  EXPECT_EQ(outcomesOf(run.attempts), std::vector<std::string>{"rejected(source_unavailable)"});
  EXPECT_TRUE(run.latest.empty());

  // A disc accepted at a drive path, then taken out, then back without its identity file.
  fs::copy(fixture.disc(1, 1), drive, fs::copy_options::recursive);
  check(run, drive);
  ASSERT_EQ(run.latest.at("S001-D000000001").Outcome, "passed");
  fs::rename(drive, away);
  // The path had been accepted as disc 1 of set 1, so its disappearance is held against that
  // medium: the check logs a rejection and then a failure, and the failure replaces the earlier
  // pass.
  check(run, drive);
  const verifiedMedium& gone = run.latest.at("S001-D000000001");
  EXPECT_EQ(gone.Outcome, "failed");
  EXPECT_EQ(gone.ReadStatus, "failed");
  EXPECT_EQ(gone.ChecksumStatus, "incomplete");
  EXPECT_EQ(gone.BytesRead, 0);
  EXPECT_EQ(codesOf(gone), std::vector<std::string>{"read_error:"});
  fs::rename(away, drive);
  // The packages are still there, but with a reference they do not stand in for the identity file
  // as they do in a diagnostic run.
  fs::remove(drive / "medium.json");
  check(run, drive);
  EXPECT_EQ(
      outcomesOf(run.attempts),
      (std::vector<std::string>{"rejected(source_unavailable)", "passed()", "rejected(source_unavailable)",
                                "failed(read_error)", "rejected(medium_identity_unreadable)", "failed(read_error)"}));
  EXPECT_EQ(run.attempts.back().Set, 1);
  EXPECT_EQ(run.attempts.back().Disc, 1);
  // Four checks gave six attempts, 1 + 1 + 2 + 2, because the last two each logged a rejection and
  // a failure. The sources match the checks, not the attempts.
  EXPECT_EQ(run.sources.size(), 4u);
}

TEST(VerificationSession, UnreadableRootsAndFilesBecomeReadErrors) {
  referenceRun fixture;
  const std::string readme = fixture.referenceID(1, 2, "README.txt");

  verificationSession run = fixture.withReference();
  // Only opening the root fails. The medium is still identified, so the failure is recorded under
  // disc 2 with its ten expected files, and the code carries no file ID because no single file is
  // to blame.
  run.openRoot = [](const fs::path& path) -> Result<dirHandle> { return makeSystemError("open", pathText(path), EIO); };
  check(run, fixture.disc(1, 2));
  const verifiedMedium& root = run.latest.at("S001-D000000002");
  EXPECT_EQ(codesOf(root), std::vector<std::string>{"read_error:"});
  EXPECT_EQ(root.FilesExpected, 10);
  EXPECT_EQ(root.ProductOrigin, "preparation");
  EXPECT_EQ(outcomesOf(run.attempts), (std::vector<std::string>{"rejected(read_error)", "failed(read_error)"}));

  run.openRoot = openDir;
  // Fails for one file and passes the rest to the real function, so exactly one file is missing
  // from the count and the code names it.
  run.openFile = [](const dirHandle& dir, const fs::path& relative) -> Result<fileHandle> {
    if (relative == "README.txt") return makeSystemError("open", pathText(relative), EIO);
    return verificationOpenFile(dir, relative);
  };
  check(run, fixture.disc(1, 2));
  const verifiedMedium& file = run.latest.at("S001-D000000002");
  EXPECT_EQ(codesOf(file), std::vector<std::string>{"read_error:" + readme});
  EXPECT_EQ(file.ReadStatus, "failed");
  EXPECT_EQ(file.FilesRead, file.FilesExpected - 1);
  EXPECT_EQ(file.ChecksumStatus, "incomplete");
  // An input/output error gives no advice; only a refusal of access does, as the next checks show.
  EXPECT_EQ(run.accessAdvice, "");

  // A root or a file that the system refuses to this reader is said with what to do about it; the
  // next check starts afresh.
  const std::string advice = "README.txt: prístup odmietnutý (" + std::string(std::strerror(EACCES)) +
                             "). Disk čítajte ako jeho vlastník alebo ako správca.";
  run.openRoot = [](const fs::path&) -> Result<dirHandle> { return makeSystemError("open", "README.txt", EACCES); };
  check(run, fixture.disc(1, 2));
  EXPECT_EQ(run.accessAdvice, "Otvorenie " + advice);
  run.openRoot = openDir;
  run.openFile = [](const dirHandle& dir, const fs::path& relative) -> Result<fileHandle> {
    // The error says read although it comes from the function that opens files. The message
    // follows the operation named in the error, so it begins with Čítanie and not Otvorenie.
    if (relative == "README.txt") return makeSystemError("read", "README.txt", EACCES);
    return verificationOpenFile(dir, relative);
  };
  check(run, fixture.disc(1, 2));
  EXPECT_EQ(run.accessAdvice, "Čítanie " + advice);
  run.openFile = verificationOpenFile;
  check(run, fixture.disc(1, 2));
  EXPECT_EQ(run.accessAdvice, "");
}

TEST(VerificationSession, FilesOnAnotherVolumeOfAnOpticalMediumAreRefused) {
  referenceRun fixture;
  const fs::path disc = fixture.disc(1, 1);
  fixture.Mounts.mount(disc, true);
  // A second volume mounted inside the disc: the two programs below TOOLS no longer lie on the
  // optical medium. Each is refused under its own reference ID, while the medium itself still
  // counts as optical.
  fixture.Mounts.mount(disc / "TOOLS", false);
  verificationSession run = fixture.withReference();
  check(run, disc);
  const verifiedMedium& m = run.latest.at("S001-D000000001");
  EXPECT_EQ(m.SourceKind, "optical");
  EXPECT_EQ(codesOf(m),
            (std::vector<std::string>{"unsupported_entry:" + fixture.referenceID(1, 1, "TOOLS/age-linux"),
                                      "unsupported_entry:" + fixture.referenceID(1, 1, "TOOLS/age-windows.exe")}));
  EXPECT_EQ(m.ReadStatus, "failed");
  EXPECT_EQ(m.ChecksumStatus, "incomplete");
}

TEST(VerificationSession, TheReferenceMustLieOutsideTheMediumAndOffOpticalMedia) {
  referenceRun fixture;
  // The whole output folder is offered as the medium, and the reference lies within it.
  const Result<verificationSession> inside =
      newVerificationSession(fixture.Prepared.Output, fixture.reference(), kOriginSelected, fixture.Mounts.kind());
  EXPECT_EQ(failure(inside), "Predzápisová referencia musí byť mimo kontrolovaného média/priečinka");

  verificationSession run = fixture.withReference();
  // The same rule holds when the session was opened properly and the wrong folder comes only with
  // a check. This is an error returned to the caller, not a rejected medium, so neither an attempt
  // nor a source is recorded.
  EXPECT_EQ(failure(run.check(Context(), fixture.Prepared.Output)),
            "Vyberte konkrétny priečinok disku; pracovná referencia sa nesmie považovať za predzápisovú referenciu "
            "z toho istého média");
  EXPECT_TRUE(run.attempts.empty());
  EXPECT_TRUE(run.sources.empty());

  // The disc offered next does not contain the reference, so the first rule is met; marking the
  // output folder as optical makes the second one apply.
  fixture.Mounts.mount(fixture.Prepared.Output, true);
  EXPECT_EQ(
      failure(newVerificationSession(fixture.disc(1, 1), fixture.reference(), kOriginSelected, fixture.Mounts.kind())),
      "Použite pracovnú referenciu z USB alebo pevného disku. Referencia uložená na optickom médiu nie je "
      "nezávislá predzápisová referencia; bez pracovnej referencie zvoľte diagnostiku");
}

TEST(VerificationSession, ProgressCountsTheMediumsBytesAgainstItsExpectedTotal) {
  referenceRun fixture;
  verificationSession run = fixture.withReference();
  std::vector<progressEvent> events;
  ASSERT_TRUE(run.check(Context(), fixture.disc(2, 2), [&](const progressEvent& e) { events.push_back(e); }));
  // The expected total is added up from the reference file itself, independently of the session.
  // Every event must carry it from the start, and the last must reach it exactly, so no file is
  // left out or counted twice.
  const prewriteReference ref = mustHave(loadReference(fixture.reference()), "reference").Reference;
  std::int64_t total = 0;
  for (const referenceMedium& m : ref.Media)
    if (m.Identity.Set == 2 && m.Identity.Disc == 2)
      for (const referenceFile& f : m.Files) total += f.SizeBytes;
  ASSERT_FALSE(events.empty());
  for (const progressEvent& e : events) {
    EXPECT_EQ(e.Activity, "sada 2/2 · " + mediumLabel(kArchiveID, 2, 2));
    EXPECT_EQ(e.Total, total);
  }
  EXPECT_EQ(events.back().Done, total);
  EXPECT_EQ(run.latest.at("S002-D000000002").BytesRead, total);
}

TEST(VerificationSession, CancellingDuringALargeFileRecordsTheAttempt) {
  const tempDir tmp = scratch();
  const fs::path folder = tmp.path() / "copy";
  // Three full blocks and 5 bytes, so a cancellation after the first block falls in the middle of
  // the file.
  writeFile(folder / "big.bin", contentOf(3 * kMediumReadBlock + 5, 7));
  writeFile(folder / "later.bin", "x");
  verificationSession run = mustHave(newVerificationSession(folder, {}, kOriginSelected), "session");
  const Context ctx;
  std::vector<std::int64_t> done;
  // Cancels from within the first progress report. A single recorded value of one block proves
  // that reading stopped there and did not run on to the end of the file.
  const Result<> checked = run.check(ctx, folder, [&](const progressEvent& e) {
    done.push_back(e.Done);
    ctx.cancel();
  });
  // The caller gets the cancellation as an error, yet the medium's result and the attempt are
  // still recorded. The interrupted file has a read error under its own ID, the medium a cancelled
  // code without one, and a partly read file does not count as read.
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(is(checked.error(), errContextCanceled));
  EXPECT_EQ(done, std::vector<std::int64_t>{static_cast<std::int64_t>(kMediumReadBlock)});
  const verifiedMedium& m = run.latest.at("S001-D000000001");
  EXPECT_EQ(m.ReadStatus, "cancelled");
  EXPECT_EQ(codesOf(m), (std::vector<std::string>{"read_error:U000001", "cancelled:"}));
  EXPECT_EQ(m.FilesRead, 0);
  EXPECT_EQ(outcomesOf(run.attempts), std::vector<std::string>{"failed(read_error,cancelled)"});
}

}  // namespace
}  // namespace custodex
