/*
 * Checks what a session makes of the discs it was given and the protocol file it saves. Most tests
 * prepare an archive, open a session on it, pass discs to check one after another and then read
 * result() or call save(). Saved files are decoded through the structs of namespace declared and
 * written out again, and the two texts must agree byte for byte. The tests of the limits skip the
 * discs and change the session's fields directly, and the file name tests need no session at all.
 */
#include "verify/verification_protocol.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "base/version.hpp"
#include "formats/json/strict.hpp"
#include "verify/fake_mounts_testkit.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

// One set of three discs with its reference.
struct threeDiscs {
  // Members are initialised in the order of their declaration, and the other two are built from
  // Tmp.path(), so Tmp has to stay first.
  tempDir Tmp = scratch();
  preparedOutput Prepared = prepareWithReference(Tmp.path() / "out", 3, 1);
  fakeMounts Mounts{Tmp.path() / "sys"};

  fs::path disc(int d) const { return discDir(Prepared, 1, d); }
  // An empty path stands for no reference. Opening on disc 1 does not count as checking it: a run
  // without a later check reports zero checked media.
  verificationSession open(bool withReference) const {
    const fs::path reference = withReference ? Prepared.Output / kReferenceFileName : fs::path();
    return mustHave(newVerificationSession(disc(1), reference, kOriginSelected, Mounts.kind()), "session");
  }
};

// A damaged disc or one of another archive still gives a successful Result here, because the
// finding goes into the session; an error means that the check itself could not be done. The
// assertion leaves only this helper, so the calling test carries on after a failure.
void check(verificationSession& run, const fs::path& source) {
  const Result<> checked = run.check(Context(), source);
  ASSERT_TRUE(checked.has_value()) << checked.error().message();
}

TEST(VerificationResult, OutcomeAndReasonsFollowTheMediaRead) {
  // The defaults describe the good run: a reference, all three discs offered, each of them optical
  // and undamaged. A case names just what differs from that.
  struct Case {
    std::string what;
    bool withReference = true;
    std::vector<int> discs = {1, 2, 3};  // offered, in order
    std::vector<int> folders;            // read from folders rather than optical drives
    std::optional<int> damaged;
    std::string outcome;
    std::vector<std::string> reasons;
    bool diagnostic = false;
    std::vector<std::string> missing;
  };
  // A failed medium outweighs a missing one: with disc 3 damaged and disc 2 never offered the
  // outcome is "failed", yet both reasons are listed, the missing media first. A single disc read
  // from a folder is enough to turn "verified" into "diagnostic_pass", and it adds no reason.
  // Without a reference three good optical discs still end as "reference_unavailable".
  const Case cases[] = {
      {.what = "all optical and passed", .outcome = "verified"},
      {.what = "one from a hard disk", .folders = {2}, .outcome = "diagnostic_pass", .diagnostic = true},
      {.what = "two of three",
       .discs = {1, 2},
       .outcome = "incomplete",
       .reasons = {"missing_media"},
       .missing = {"S001-D000000003"}},
      {.what = "all read, one failed", .damaged = 3, .outcome = "failed", .reasons = {"medium_failed"}},
      {.what = "one failed, one missing",
       .discs = {1, 3},
       .damaged = 3,
       .outcome = "failed",
       .reasons = {"missing_media", "medium_failed"},
       .missing = {"S001-D000000002"}},
      {.what = "all passed without a reference",
       .withReference = false,
       .outcome = "reference_unavailable",
       .reasons = {"prewrite_reference_unavailable"},
       .diagnostic = true},
      {.what = "nothing read yet",
       .discs = {},
       .outcome = "incomplete",
       .reasons = {"missing_media"},
       .missing = {"S001-D000000001", "S001-D000000002", "S001-D000000003"}},
  };
  for (const Case& c : cases) {
    threeDiscs fixture;
    // A disc left out of the mount table is taken for a folder, so only those not named in folders
    // are mounted.
    for (int d = 1; d <= 3; ++d)
      if (std::find(c.folders.begin(), c.folders.end(), d) == c.folders.end())
        fixture.Mounts.mount(fixture.disc(d), true);
    // The damage comes after the preparation, so the reference was made from the intact file.
    // README.txt is no package, which shows that a fault outside the packages fails the medium
    // too.
    if (c.damaged) flipByte(fixture.disc(*c.damaged) / "README.txt", 3);
    verificationSession run = fixture.open(c.withReference);
    for (int d : c.discs) check(run, fixture.disc(d));

    const verificationResult r = run.result();
    EXPECT_EQ(r.Summary.Outcome, c.outcome) << c.what;
    EXPECT_EQ(r.Summary.Reasons, c.reasons) << c.what;
    EXPECT_EQ(r.Diagnostic, c.diagnostic) << c.what;
    EXPECT_EQ(r.Summary.MissingMedia, c.missing) << c.what;
    EXPECT_EQ(r.Summary.ExpectedMedia, 3) << c.what;
    // Damaged discs count as checked. With discs 1 and 3 offered and 3 damaged this is 2, not 1.
    EXPECT_EQ(r.Summary.CheckedMedia, static_cast<std::int64_t>(c.discs.size())) << c.what;
    // Complete speaks of coverage and not of success: three discs read with one failed is complete
    // and "failed" at once.
    EXPECT_EQ(r.Summary.Complete, c.discs.size() == 3) << c.what;
    // A set counts only when all its discs were checked, so two discs of three leave this at 0.
    EXPECT_EQ(r.Summary.CheckedSets, c.discs.size() == 3 ? 1 : 0) << c.what;
    // The archive's own figures stay the same in every case, even when no disc was checked or no
    // reference given.
    EXPECT_EQ(r.Summary.ArchiveFileCount, 4) << c.what;
    EXPECT_EQ(r.Mode, "STANDARD") << c.what;
    EXPECT_EQ(r.ArchiveID, kArchiveID) << c.what;
  }
}

// The protocol's record as the field tables give it, declared here on its own so that the written
// file is held against the description rather than against the code that wrote it.
namespace declared {
struct reference {
  std::string Type, Origin, ID, Sha256, DigestScope;
  // The order of this tuple is the order of the keys in the file. Moving an entry here or in one
  // of the structs below breaks the text comparison in readProtocol even if every value still
  // decodes. An optional member with an empty text is left out of the file, as the id is when
  // there is no reference.
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("type", &reference::Type), json::required("origin", &reference::Origin),
                      json::optional("id", &reference::ID), json::optional("sha256", &reference::Sha256),
                      json::required("digest_scope", &reference::DigestScope));
  }
};
struct package {
  std::int64_t ID = 0, Disc = 0, SizeBytes = 0;
  std::string ExpectedSha256;
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("id", &package::ID), json::required("disc", &package::Disc),
                      json::required("size_bytes", &package::SizeBytes),
                      json::required("expected_sha256", &package::ExpectedSha256));
  }
};
struct summary {
  std::string Outcome;
  std::vector<std::string> Reasons;
  std::int64_t ArchiveBytes = 0, ArchiveFileCount = 0, ExpectedSets = 0, ExpectedMedia = 0;
  bool ExpectedSetsKnown = false;
  std::int64_t CheckedSets = 0, CheckedMedia = 0, PassedMedia = 0;
  bool Complete = false;
  std::int64_t BytesReadAllAttempts = 0;
  std::vector<std::string> MissingMedia;
  // Only this tuple fixes the written order; the members above may be grouped as convenient.
  static constexpr auto jsonMembers() {
    using S = summary;
    return std::tuple(
        json::required("outcome", &S::Outcome), json::required("reasons", &S::Reasons),
        json::required("archive_bytes", &S::ArchiveBytes), json::required("archive_file_count", &S::ArchiveFileCount),
        json::required("expected_sets", &S::ExpectedSets), json::required("expected_media", &S::ExpectedMedia),
        json::required("expected_sets_known", &S::ExpectedSetsKnown), json::required("checked_sets", &S::CheckedSets),
        json::required("checked_media", &S::CheckedMedia), json::required("passed_media", &S::PassedMedia),
        json::required("complete", &S::Complete), json::required("bytes_read_all_attempts", &S::BytesReadAllAttempts),
        json::required("missing_media", &S::MissingMedia));
  }
};
// The file id is optional because an issue can stand without a file; its key is then left out
// instead of being written as an empty text.
struct issue {
  std::string Code, FileID;
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("code", &issue::Code), json::optional("file_id", &issue::FileID));
  }
};
// The session keeps the latest check per set and disc, so a disc checked twice appears here once.
// Product label and code may be absent, while the product's origin is written in any case.
struct medium {
  std::int64_t Set = 0, Disc = 0, Parts = 0;
  std::string Label, Medium, ProductLabel, ProductCode, ProductOrigin, SourceKind, Closure, ReadStatus, ChecksumStatus,
      Outcome, CheckedAt;
  std::int64_t BytesRead = 0, FilesRead = 0, FilesExpected = 0, FilesCompared = 0;
  std::vector<issue> Issues;
  static constexpr auto jsonMembers() {
    using M = medium;
    return std::tuple(
        json::required("set", &M::Set), json::required("disc", &M::Disc), json::required("parts", &M::Parts),
        json::required("label", &M::Label), json::required("medium", &M::Medium),
        json::optional("product_label", &M::ProductLabel), json::optional("product_code", &M::ProductCode),
        json::required("product_origin", &M::ProductOrigin), json::required("source_kind", &M::SourceKind),
        json::required("closure", &M::Closure), json::required("read_status", &M::ReadStatus),
        json::required("checksum_status", &M::ChecksumStatus), json::required("outcome", &M::Outcome),
        json::required("checked_at", &M::CheckedAt), json::required("bytes_read", &M::BytesRead),
        json::required("files_read", &M::FilesRead), json::required("files_expected", &M::FilesExpected),
        json::required("files_compared", &M::FilesCompared), json::required("issues", &M::Issues));
  }
};
// One record per call of check, with rejected discs and repeats included, so this list can be
// longer than the list of media.
struct attempt {
  std::int64_t Number = 0, Set = 0, Disc = 0;
  std::string SourceKind, Outcome;
  std::int64_t BytesRead = 0;
  std::string CheckedAt;
  std::vector<std::string> Codes;
  static constexpr auto jsonMembers() {
    using A = attempt;
    return std::tuple(json::required("number", &A::Number), json::required("set", &A::Set),
                      json::required("disc", &A::Disc), json::required("source_kind", &A::SourceKind),
                      json::required("outcome", &A::Outcome), json::required("bytes_read", &A::BytesRead),
                      json::required("checked_at", &A::CheckedAt), json::required("codes", &A::Codes));
  }
};
// Each default is the opposite of the value the test expects. A key that was not decoded would
// therefore fail the test instead of passing by chance.
struct process {
  bool ReadOnly = false, DirectFileStreaming = false, CustomerDataCopied = true, ArchivesExtracted = true,
       IsoCreated = true, PasswordRequested = true;
  static constexpr auto jsonMembers() {
    using P = process;
    return std::tuple(
        json::required("read_only", &P::ReadOnly), json::required("direct_file_streaming", &P::DirectFileStreaming),
        json::required("customer_data_copied", &P::CustomerDataCopied),
        json::required("archives_extracted", &P::ArchivesExtracted), json::required("iso_created", &P::IsoCreated),
        json::required("password_requested", &P::PasswordRequested));
  }
};
struct protocol {
  std::string Schema, AppVersion, CheckedAt, ArchiveID, Mode;
  bool Diagnostic = false;
  reference Reference;
  std::vector<package> Packages;
  summary Summary;
  std::vector<medium> Media;
  std::vector<attempt> Attempts;
  process Process;
  static constexpr auto jsonMembers() {
    using P = protocol;
    return std::tuple(json::required("schema", &P::Schema), json::required("app_version", &P::AppVersion),
                      json::required("checked_at", &P::CheckedAt), json::optional("archive_id", &P::ArchiveID),
                      json::required("mode", &P::Mode), json::required("diagnostic", &P::Diagnostic),
                      json::required("reference", &P::Reference), json::required("packages", &P::Packages),
                      json::required("summary", &P::Summary), json::required("media", &P::Media),
                      json::required("attempts", &P::Attempts), json::required("process", &P::Process));
  }
};
}  // namespace declared

// Decoding alone would not notice a changed order or different spacing, so the decoded record is
// written again and compared with the whole text. EXPECT is used because ASSERT cannot leave a
// function that returns a value; after a failure the caller gets whatever was decoded so far.
declared::protocol readProtocol(const fs::path& path) {
  const std::string text = readFile(path);
  declared::protocol p;
  const Result<> decoded = jsonStrict(text, p);
  EXPECT_TRUE(decoded.has_value()) << decoded.error().message();
  // Written in the declared order, two spaces per level, with a final line feed.
  EXPECT_EQ(indentedJSON(p), text);
  return p;
}

// One run brings together a good optical disc, a damaged disc in a folder and a disc never
// offered, so that both reasons, both kinds of source and an issue with a file id appear in a
// single protocol.
TEST(VerificationProtocol, WrittenFieldByFieldAsDescribed) {
  threeDiscs fixture;
  fixture.Mounts.mount(fixture.disc(1), true);
  flipByte(fixture.disc(2) / "ARCHIV" / "archive-000000003.tar", 0);
  verificationSession run = fixture.open(true);
  check(run, fixture.disc(1));
  check(run, fixture.disc(2));
  const fs::path path = fixture.Tmp.path() / "protokol.json";
  ASSERT_EQ(failure(run.save(path)), "");

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits: only the owner may
  // read and write the protocol.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const declared::protocol p = readProtocol(path);
  EXPECT_EQ(p.Schema, "custodex.verification-result.v1");
  EXPECT_EQ(p.AppVersion, buildVersionText());
  EXPECT_TRUE(parseRFC3339(p.CheckedAt).has_value()) << p.CheckedAt;
  EXPECT_EQ(p.ArchiveID, kArchiveID);
  EXPECT_EQ(p.Mode, "STANDARD");
  // The reference is there, but disc 2 came from a folder, and that alone makes the run
  // diagnostic.
  EXPECT_TRUE(p.Diagnostic);
  EXPECT_EQ(p.Reference.Type, "prewrite");
  EXPECT_EQ(p.Reference.Origin, "selected_external");
  EXPECT_EQ(p.Reference.ID, kReferenceID);
  // The digest is taken over the reference file's bytes as they are stored, which is what the
  // digest scope below names.
  EXPECT_EQ(p.Reference.Sha256, shaBytes(asBytes(readFile(fixture.Prepared.Output / kReferenceFileName))));
  EXPECT_EQ(p.Reference.DigestScope, "reference_file_bytes");
  // All four packages are listed although disc 3 was never offered: the list describes the
  // archive, not what was read. Index 2 is package 3, the one damaged on disc 2.
  ASSERT_EQ(p.Packages.size(), 4u);
  EXPECT_EQ(p.Packages[2].ID, 3);
  EXPECT_EQ(p.Packages[2].Disc, 2);
  EXPECT_EQ(p.Packages[2].ExpectedSha256, fixture.Prepared.Manifest.Packages[2].Sha256);
  EXPECT_EQ(p.Summary.Outcome, "failed");
  EXPECT_EQ(p.Summary.Reasons, (std::vector<std::string>{"missing_media", "medium_failed"}));
  EXPECT_EQ(p.Summary.MissingMedia, std::vector<std::string>{"S001-D000000003"});
  EXPECT_TRUE(p.Summary.ExpectedSetsKnown);
  ASSERT_EQ(p.Media.size(), 2u);
  EXPECT_EQ(p.Media[0].SourceKind, "optical");
  EXPECT_EQ(p.Media[1].SourceKind, "folder");
  ASSERT_EQ(p.Media[1].Issues.size(), 1u);
  EXPECT_EQ(p.Media[1].Issues[0].Code, "checksum_mismatch");
  EXPECT_EQ(p.Media[1].Issues[0].FileID, "P000000003");
  EXPECT_EQ(p.Attempts.size(), 2u);
  EXPECT_TRUE(p.Process.ReadOnly);
  EXPECT_TRUE(p.Process.DirectFileStreaming);
  EXPECT_FALSE(p.Process.CustomerDataCopied || p.Process.ArchivesExtracted || p.Process.IsoCreated ||
               p.Process.PasswordRequested);
}

TEST(VerificationProtocol, EmptyListsAreWrittenAndEmptyTextsLeftOut) {
  const tempDir tmp = scratch();
  // The folder does not exist, yet the session opens and can be saved; it just knows no archive,
  // hence the mode "UNKNOWN" further down.
  verificationSession run = mustHave(newVerificationSession(tmp.path() / "gone", {}, kOriginSelected), "session");
  const fs::path path = tmp.path() / "p.json";
  ASSERT_EQ(failure(run.save(path)), "");
  const std::string text = readFile(path);
  EXPECT_EQ(text.find("archive_id"), std::string::npos);
  // Packages have an "id" key too, so this search speaks for the reference only because the
  // package list is empty here.
  EXPECT_EQ(text.find("\"id\""), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);
  // An empty list is written as [] on one line. The line feed after the last bracket therefore
  // shows that missing_media does have an entry, even without an archive.
  for (const char* key : {"\"packages\": []", "\"media\": []", "\"attempts\": []", "\"missing_media\": [\n"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  const declared::protocol p = readProtocol(path);
  EXPECT_EQ(p.Mode, "UNKNOWN");
  EXPECT_EQ(p.Reference.Type, "none");
  EXPECT_EQ(p.Reference.Origin, "unavailable");
  EXPECT_EQ(p.Reference.DigestScope, "none");
  EXPECT_EQ(p.Summary.Outcome, "incomplete");
}

TEST(VerificationProtocol, SavingIsRefusedBeforeAnythingIsWritten) {
  const std::string tooManyMedia =
      "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
      "dohodnite s NORVEX, s.r.o.";
  const std::string tooManyItems = "Protokol prekračuje počet položiek povolený webom. Nič sa neoreže";
  struct Case {
    std::string what;
    std::function<void(verificationSession&)> change;
    std::string error;  // a prefix of the error text
  };
  // Filler for the two cases on attempts; its values matter only for the size of the written
  // record.
  verificationAttempt rejected{.Number = 1, .SourceKind = "folder", .Outcome = "rejected", .Codes = {"wrong_medium"}};
  // The counts lie one above what the protocol accepts, for example 65 media against 64. In the
  // last case 6000 attempts stay below the limit on items, but at 175 bytes or more apiece they
  // pass 1048576 bytes. 8193 of the same records would be too large as well, so the fourth case
  // also shows that the items are counted before the size is measured.
  const Case cases[] = {
      {"65 media", [](verificationSession& r) { r.manifest.Discs.resize(65); }, tooManyMedia},
      {"21 sets", [](verificationSession& r) { r.sets = 21; }, tooManyMedia},
      {"8193 packages", [](verificationSession& r) { r.manifest.Packages.resize(8193); }, tooManyItems},
      {"8193 attempts", [&](verificationSession& r) { r.attempts.assign(8193, rejected); }, tooManyItems},
      {"8193 issues on one medium",
       [](verificationSession& r) {
         // No disc was checked, so the index operator creates this medium before its issues are
         // filled in.
         r.latest["S001-D000000001"].Issues.assign(8193, verificationIssue{"read_error", ""});
       },
       "Príliš veľa chýb pre webový protokol"},
      {"more than 1 MiB", [&](verificationSession& r) { r.attempts.assign(6000, rejected); }, "Protokol má "},
  };
  for (const Case& c : cases) {
    const tempDir tmp = scratch();
    verificationSession run = mustHave(newVerificationSession(tmp.path(), {}, kOriginSelected), "session");
    c.change(run);
    const fs::path path = tmp.path() / "out" / "p.json";
    // The folder is made beforehand so that a missing folder cannot be the reason why no file
    // appears.
    fs::create_directories(path.parent_path());
    const std::string error = failure(run.save(path));
    EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
    EXPECT_FALSE(fs::exists(path)) << c.what;
    if (c.what == "more than 1 MiB") {
      // The message names the exact size, so it is worked out from a fresh result, which has to
      // come out as long as the one save() measured.
      const std::size_t size = indentedJSON(run.result()).size();
      EXPECT_EQ(error, "Protokol má " + std::to_string(size) +
                           " bajtov a prekračuje webový limit 1048576 bajtov. Údaje sa nesmú orezať; kontaktujte "
                           "NORVEX s.r.o.");
    }
  }
}

// The refusal concerns a success followed by a rejected attempt. A run that is incomplete can be
// saved even if all its attempts were rejected.
TEST(VerificationProtocol, ARejectedLastAttemptCannotBeSavedAsASuccess) {
  threeDiscs fixture;
  const preparedOutput other = prepareWithReference(
      fixture.Tmp.path() / "other", 1, 1, [](jobManifest& m) { m.ArchiveID = "22222222222222222222222222222222"; });
  verificationSession run = fixture.open(true);
  for (int d = 1; d <= 3; ++d) check(run, fixture.disc(d));
  // This disc has the same set and disc number as one of the fixture's, so its position alone does
  // not give it away.
  check(run, discDir(other, 1, 1));
  // The rejected disc leaves the results of the three good ones untouched, which is why save()
  // must look at the last attempt and not just at the outcome.
  EXPECT_EQ(run.result().Summary.Outcome, "diagnostic_pass");
  const fs::path path = fixture.Tmp.path() / "p.json";
  EXPECT_EQ(failure(run.save(path)),
            "Posledný pokus bol odmietnutý. Predchádzajúci úspech sa nesmie vydať za jeho výsledok. Zopakujte kontrolu "
            "konkrétneho správneho média; história pokusov zostane zachovaná");
  EXPECT_FALSE(fs::exists(path));

  // Disc 2 had passed already; checking it again makes the last attempt an accepted one and lifts
  // the refusal. The rejected attempt stays in the history as the fourth of five, at index 3.
  check(run, fixture.disc(2));
  ASSERT_EQ(failure(run.save(path)), "");
  const declared::protocol p = readProtocol(path);
  EXPECT_EQ(p.Attempts.size(), 5u);
  EXPECT_EQ(p.Attempts[3].Outcome, "rejected");
}

TEST(VerificationProtocol, NeverOnACheckedMediumAndNeverOverAnExistingFile) {
  threeDiscs fixture;
  verificationSession run = fixture.open(true);
  check(run, fixture.disc(1));
  const std::string onMedium = "Výsledok uložte mimo kontrolovaného média, napríklad na pracovný USB kľúč";
  EXPECT_EQ(failure(run.save(fixture.disc(1) / "p.json")), onMedium);
  // A test of the direct parent folder alone would let this one through, so the whole way up to
  // the medium counts.
  EXPECT_EQ(failure(run.save(fixture.disc(1) / "ARCHIV" / "p.json")), onMedium);
  // A link that leads onto the medium is followed before the test.
  fs::create_directory_symlink(fixture.disc(1) / "ARCHIV", fixture.Tmp.path() / "shortcut");
  EXPECT_EQ(failure(run.save(fixture.Tmp.path() / "shortcut" / "p.json")), onMedium);
  EXPECT_FALSE(fs::exists(fixture.disc(1) / "p.json"));
  EXPECT_FALSE(fs::exists(fixture.disc(1) / "ARCHIV" / "p.json"));

  // Other disc folders of the same preparation were not checked in this run.
  ASSERT_EQ(failure(run.save(fixture.disc(2) / "p.json")), "");

  const fs::path existing = fixture.Tmp.path() / "existing.json";
  writeFile(existing, "keep me\n");
  // The wording of this error is left open; what matters is that the save fails and the old
  // content survives.
  EXPECT_NE(failure(run.save(existing)), "");
  EXPECT_EQ(readFile(existing), "keep me\n");
}

TEST(VerificationFilename, OneUnderscorePerCharacterOutsideTheSafeSet) {
  struct Case {
    std::string identifier, name;
  };
  // Counting goes by character and not by byte: in "a b/č" the blank, the slash and the two-byte č
  // give one underscore each, hence "a_b__". Bytes that form no valid character count singly, so
  // two of them give two. The dot is outside the set as well, which leaves no second extension and
  // no way to a parent folder.
  const Case cases[] = {
      {"", "CUSTODEX-diagnostika-overenie.json"},
      {"a b/č", "a_b__-overenie.json"},
      {std::string(kArchiveID), std::string(kArchiveID) + "-overenie.json"},
      {"Zákazka_2031-05", "Z_kazka_2031-05-overenie.json"},
      {"a😀.json", "a__json-overenie.json"},
      {"..\\x", "___x-overenie.json"},
      {"\xff\xfe", "__-overenie.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(verificationFilename(c.identifier), c.name) << c.identifier;
}

// What a person finds later beside the archive's folder CUSTODEX_<label>: the same name, or for a
// manifest without a name the day it was made and the start of its identifier.
TEST(VerificationFilename, ProposedLikeTheArchivesFolder) {
  struct Case {
    std::string archiveID, archiveName, createdAt, name;
  };
  const std::string longName(120, 'a');
  // The prefix CUSTODEX_ takes 9 bytes and the label at most 71, together 80. Seventy letters and
  // a two-byte č make 72, so the č is dropped whole. It would have fitted as a single underscore,
  // which shows that the cut comes before the replacement. Where a name is given, the creation
  // time plays no part.
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef", "2031-05-07_09-15-00-01234567", "2031-05-07T09:15:03+02:00",
       "CUSTODEX_2031-05-07_09-15-00-01234567-overenie.json"},
      {std::string(kArchiveID), "", "2031-05-07T09:15:00+02:00",
       "CUSTODEX_2031-05-07_" + std::string(kArchiveID).substr(0, 8) + "-overenie.json"},
      {"0123456789abcdef0123456789abcdef", "Zmluvy 2031/Q2", "2031-05-07T09:15:00Z",
       "CUSTODEX_Zmluvy_2031_Q2-overenie.json"},
      {"0123456789abcdef0123456789abcdef", "Účty", "2031-12-31T23:59:59-05:00", "CUSTODEX___ty-overenie.json"},
      // A long name is cut, and not inside a character.
      {"0123456789abcdef0123456789abcdef", longName, "2031-05-07T09:15:00Z",
       "CUSTODEX_" + std::string(71, 'a') + "-overenie.json"},
      {"0123456789abcdef0123456789abcdef", std::string(70, 'a') + "č", "2031-05-07T09:15:00Z",
       "CUSTODEX_" + std::string(70, 'a') + "-overenie.json"},
      // Without an archive the check was a diagnosis of a medium alone.
      {"", "", "", "CUSTODEX-diagnostika-overenie.json"},
  };
  for (const Case& c : cases) {
    const jobManifest manifest{.ArchiveID = c.archiveID, .ArchiveName = c.archiveName, .CreatedAt = c.createdAt};
    // This overload takes the manifest and builds the label itself; the one tested above takes a
    // finished identifier. Both give the same name when there is nothing to go by.
    EXPECT_EQ(verificationFilename(manifest), c.name) << c.archiveName;
  }
}

}  // namespace
}  // namespace custodex
