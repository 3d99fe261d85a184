// Whole restores of archives written by the real package writer, laid out on disc folders: discs
// offered one by one and in reverse, skipped, damaged, foreign or missing; wrong passwords; a name
// already taken; cancellation. A target that refuses data, one given through a link, and the modes of
// what is restored: job_restore_linux_test.cpp. Every outcome is compared with the source tree
// on disk, file by file, and the target folder is checked to hold nothing but the result.
#include "restore/job_restore.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "base/format.hpp"
#include "formats/age/age.hpp"
#include "media/reference_records.hpp"
#include "platform/paths.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"

namespace custodex {
namespace {

using namespace restoretest;

// The large file of the source tree that the writer splits into parts. It has 40,000 bytes, as the
// progress check below expects, and its path begins with the selected folder's own name.
const std::string kVideo = "Dáta/m-video.bin";

// Collects the progress events of one restore in the order they were reported.
struct progressLog {
  std::vector<progressEvent> Events;
  // The returned function holds a pointer to this log, so the log must stay in place and outlive
  // the restore that reports to it.
  progressFunc func() {
    return [this](const progressEvent& e) { Events.push_back(e); };
  }
  // Keeps order and repetitions, so a test can compare the complete sequence of activities and not
  // just their presence.
  std::vector<std::string> activities(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const progressEvent& e : Events)
      if (e.Activity.starts_with(prefix)) out.push_back(e.Activity);
    return out;
  }
};

// One folder per disc, named so that no disc label leads from one to another.
std::vector<fs::path> separateDiscs(const fs::path& base, std::size_t count) {
  std::vector<fs::path> folders;
  // Disc d gets the folder "nosič d/vložený" at index d - 1. Each disc has a parent of its own, so
  // the discs are not siblings and have to be asked for.
  for (std::size_t d = 1; d <= count; ++d)
    folders.push_back(base / pathFromText("nosič " + std::to_string(d)) / u8"vložený");
  return folders;
}

// Gives the disc number for each package, counted from 1: three packages give {1, 2, 3}.
std::vector<std::int64_t> onePerDisc(std::size_t packages) {
  std::vector<std::int64_t> discs;
  for (std::size_t i = 1; i <= packages; ++i) discs.push_back(static_cast<std::int64_t>(i));
  return discs;
}

// Expects the prefix followed by digits, directly in the target. The last check also proves that
// the work folder is gone, because the result must be the only name there.
void expectOutputName(const jobRestoreResult& result, const fs::path& target, std::string_view prefix) {
  const fs::path output = pathFromText(result.Output);
  EXPECT_EQ(output.parent_path(), target);
  EXPECT_TRUE(std::regex_match(output.filename().string(), std::regex(std::string(prefix) + "[0-9]+")))
      << result.Output;
  EXPECT_EQ(namesIn(target), std::set<std::string>{output.filename().string()});
}

// The question expected when a package is not on the discs known so far; the index counts from 1.
std::string missing(std::int64_t index) { return "Chýba balík " + packageFileName(index, false); }

TEST(JobRestore, LargeFileWhosePartsArriveInReverseFromDiscsOfferedOneByOne) {
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {.Reverse = true});
  const std::size_t count = archive.Packages.size();
  ASSERT_GE(count, 3u);
  // The setup must do what the test claims: the video's parts lie in packages in reverse order.
  std::map<std::int64_t, std::size_t> packageOfPart;
  // Maps each part number to the position of its package, counted from 0. The parts are not told
  // apart by path, so this relies on the source having a single split file.
  for (std::size_t i = 0; i < count; ++i)
    for (const plannedEntry& e : archive.Packages[i].Entries)
      if (e.Content.Kind == kEntryChunk) packageOfPart[e.Content.Part] = i;
  ASSERT_GE(packageOfPart.size(), 3u);
  // Part 2 must lie in an earlier package than part 1, part 3 in an earlier one than part 2, and
  // so on. Packages are restored in ascending order, so the last part of the video arrives first.
  for (std::int64_t part = 2; part <= static_cast<std::int64_t>(packageOfPart.size()); ++part)
    EXPECT_LT(packageOfPart.at(part), packageOfPart.at(part - 1));

  const std::vector<fs::path> discs = separateDiscs(dir.path(), count);
  layOut(archive, discs, onePerDisc(count));
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);
  scriptedPrompt prompt;
  // The prompt looks discs up by number from 1, while the vector starts at 0.
  for (std::size_t d = 1; d <= count; ++d) prompt.ByDisc[static_cast<std::int64_t>(d)] = discs[d - 1];
  progressLog progress;

  // The user starts from the last disc; every other one is asked for in package order.
  const auto result = restoreJob(Context(), discs.back() / "manifest.json", target, "", prompt.func(), progress.func());
  ASSERT_TRUE(result) << result.error().message();
  expectOutputName(*result, target, kCompleteRestorePrefix);
  EXPECT_EQ(filesIn(pathFromText(result->Output)), source.Files);
  EXPECT_EQ(result->Files, static_cast<std::int64_t>(source.Files.size()));
  EXPECT_EQ(result->Failed, 0);
  EXPECT_FALSE(result->Partial);
  EXPECT_EQ(result->Problems, std::vector<packageProblem>{});

  std::vector<scriptedPrompt::question> expectedQuestions;
  std::vector<std::string> expectedActivities;
  for (std::size_t i = 1; i <= count; ++i) {
    const auto index = static_cast<std::int64_t>(i);
    // The last disc is where the restore starts, so its package needs no question. With 3 packages
    // the questions are for disc 1 of 3 and disc 2 of 3, while the activities below cover all
    // three.
    if (i < count) expectedQuestions.push_back({index, static_cast<std::int64_t>(count), missing(index)});
    expectedActivities.push_back(sprintf("Obnovujem balík %d/%d", index, count));
  }
  EXPECT_EQ(prompt.Asked, expectedQuestions);
  EXPECT_EQ(progress.activities("Obnovujem balík"), expectedActivities);
  // Also guards the call to back() below, which needs at least one event.
  ASSERT_FALSE(progress.activities("Overujem spojený veľký súbor").empty());
  const progressEvent& last = progress.Events.back();
  // The check of the joined video must be the very last event and must end with the whole file
  // counted, 40,000 of 40,000 bytes.
  EXPECT_EQ(last.Activity, "Overujem spojený veľký súbor");
  EXPECT_EQ(last.Path, kVideo);
  EXPECT_EQ(last.Done, 40'000);
  EXPECT_EQ(last.Total, 40'000);
}

// The disc's identity as the preparation writes it into every disc folder, for set `set` of `sets`.
void writeMediumIdentity(const fs::path& disc, std::int64_t set, std::int64_t sets) {
  // Only the set number, the number of sets and the label made from the set differ between calls.
  // The archive and reference IDs stay the same, so two folders written here read as copies of
  // disc 1 in different sets of one archive.
  mediumIdentity identity{.Schema = std::string(kMediumSchema),
                          .ArchiveID = std::string(kArchiveID),
                          .ReferenceID = "0123456789abcdef0123456789abcdef",
                          .Set = set,
                          .Sets = sets,
                          .Disc = 1,
                          .Parts = 1,
                          .Label = mediumLabel(kArchiveID, set, 1),
                          .Medium = "BD25"};
  writeFile(disc / "medium.json", indentedJSON(identity));
}

// Changes one byte in the middle of a file, as a disc that gives wrong bytes without an error does.
void changeMiddleByte(const fs::path& file) {
  std::string bytes = readFile(file);
  // XOR with a value other than zero always changes the byte, and the file keeps its size. The
  // file must not be empty, since there would be no middle byte to change.
  bytes[bytes.size() / 2] ^= 0x5A;
  fs::remove(diskPath(file));
  writeFile(file, bytes);
}

// Two sets hold the same packages, and package 2 is damaged in the first. The cases differ in how
// the second set can be reached and whether its copy is good.
TEST(JobRestore, DamagedPackageIsTakenFromTheOtherSet) {
  // Either the second set lies where the restore finds it without asking, or the prompt supplies
  // it, or the prompt skips it.
  enum class secondSet { beside, askedFor, skipped };
  struct Case {
    const char* Name;
    bool DamageSecond;
    secondSet Second;
    bool Complete;
  };
  const Case cases[] = {
      {"second set beside the first", false, secondSet::beside, true},
      {"second set asked for", false, secondSet::askedFor, true},
      {"second set skipped", false, secondSet::skipped, false},
      {"both copies damaged", true, secondSet::beside, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const sourceTree source = makeSource(dir.path());
    const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
    const std::size_t count = archive.Packages.size();
    // Set 1 at output/disk01, set 2 at output/sada02/disk01 as prepared, or somewhere else.
    const fs::path first = dir.path() / "output" / "disk01";
    // "sada02/disk01" below the same "output" folder is found without a question. A folder under
    // "inde" has no such relation to the first set and can only come from the prompt.
    const fs::path second =
        c.Second == secondSet::beside ? dir.path() / "output" / "sada02" / "disk01" : dir.path() / "inde" / "disk01";
    // Each set holds the whole archive on one disc. The manifest returned for the first set also
    // supplies the package name used in the second.
    const jobManifest job = layOut(archive, {first}, std::vector<std::int64_t>(count, 1));
    layOut(archive, {second}, std::vector<std::int64_t>(count, 1));
    writeMediumIdentity(first, 1, 2);
    writeMediumIdentity(second, 2, 2);
    // Index 1 is package 2, so a good package is restored before the damaged one is met.
    const std::string damagedName = job.Packages[1].Name;
    changeMiddleByte(first / "ARCHIV" / pathFromText(damagedName));
    if (c.DamageSecond) changeMiddleByte(second / "ARCHIV" / pathFromText(damagedName));

    scriptedPrompt prompt;
    // The key is 1 because the missing copy is on disc 1 of set 2; disc numbers start again in
    // each set.
    if (c.Second == secondSet::askedFor) prompt.ByDisc[1] = second;
    if (c.Second == secondSet::skipped) prompt.SkipDiscs.insert(1);
    const fs::path target = dir.path() / u8"cieľ";
    fs::create_directories(target);
    const auto result = restoreJob(Context(), first, target, "", prompt.func(), {});
    ASSERT_TRUE(result) << result.error().message();

    std::vector<scriptedPrompt::question> asked;
    // With the second set beside the first there must be no question at all, even when its copy is
    // damaged as well. Otherwise exactly one is expected, naming the damaged package and the set
    // to insert.
    if (c.Second != secondSet::beside)
      asked.push_back({1, 1, "Balík " + damagedName + " je poškodený. Vložte disk 1 zo sady 2"});
    EXPECT_EQ(prompt.Asked, asked);
    if (c.Complete) {
      expectOutputName(*result, target, kCompleteRestorePrefix);
      EXPECT_EQ(filesIn(pathFromText(result->Output)), source.Files);
      EXPECT_EQ(result->Problems, std::vector<packageProblem>{});
      // A package that was rescued from the other set leaves no problem, but the disc with the bad
      // copy is still reported: disc 1 of set 1.
      EXPECT_EQ(result->Damaged, (std::vector<damagedDisc>{{.Set = 1, .Disc = 1}}));
    } else {
      expectOutputName(*result, target, kPartialRestorePrefix);
      ASSERT_EQ(result->Problems.size(), 1u);
      EXPECT_EQ(result->Problems[0].Index, 2);
      // When no good copy turns up, the package is listed under Problems and Damaged stays empty.
      EXPECT_EQ(result->Damaged, std::vector<damagedDisc>{});
      // Everything the damaged package does not hold is still restored, byte for byte.
      const std::map<std::string, std::string> restored = filesIn(pathFromText(result->Output));
      // Without this check an empty output would pass the loop below without comparing anything.
      EXPECT_FALSE(restored.empty());
      for (const auto& [path, content] : restored) EXPECT_EQ(content, source.Files.at(path)) << path;
    }
  }
}

TEST(JobRestore, SkippedDiscLeavesOutItsPackageAndTheSplitFileButPublishesEverythingElse) {
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  const std::size_t count = archive.Packages.size();
  const std::set<std::int64_t> withParts = packagesWithChunks(archive);
  // With at least three packages holding parts, the second in the ordered set is neither the first
  // nor the last of them.
  ASSERT_GE(withParts.size(), 3u);
  const std::int64_t skipped = *std::next(withParts.begin());  // a middle part, never the first package
  ASSERT_GT(skipped, 1);

  const std::vector<fs::path> discs = separateDiscs(dir.path(), count);
  layOut(archive, discs, onePerDisc(count));
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);
  scriptedPrompt prompt;
  for (std::size_t d = 1; d <= count; ++d) prompt.ByDisc[static_cast<std::int64_t>(d)] = discs[d - 1];
  // The skipped disc also has a folder in ByDisc, so the test relies on SkipDiscs taking
  // precedence.
  prompt.SkipDiscs = {skipped};

  const auto result = restoreJob(Context(), discs.front(), target, "", prompt.func(), {});
  ASSERT_TRUE(result) << result.error().message();
  expectOutputName(*result, target, kPartialRestorePrefix);
  // The packages expected to be restored are all but the skipped one. expectedFiles derives from
  // them which source files can be complete.
  std::set<std::int64_t> restored;
  for (std::size_t i = 1; i <= count; ++i)
    if (static_cast<std::int64_t>(i) != skipped) restored.insert(static_cast<std::int64_t>(i));
  const auto expected = expectedFiles(archive, source.Files, restored);
  // Checks the expectation itself: without its middle part the video must be missing from it, or
  // the comparison below would prove less than the test claims.
  EXPECT_FALSE(expected.contains(kVideo));
  EXPECT_EQ(filesIn(pathFromText(result->Output)), expected);
  EXPECT_EQ(result->Files, static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(result->Failed, static_cast<std::int64_t>(source.Files.size() - expected.size()));
  EXPECT_TRUE(result->Partial);
  // Package and disc number are the same here because each package lies on the disc with its own
  // number.
  EXPECT_EQ(result->Problems, (std::vector<packageProblem>{{skipped, skipped, "Balík nie je dostupný"}}));
}

TEST(JobRestore, ArchiveWithoutAnyPackagePublishesAnEmptyPartialFolder) {
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  const std::size_t count = archive.Packages.size();
  // Only the manifest, copied away from its discs; nobody to ask.
  const fs::path disc = dir.path() / "disky" / "disk01";
  // The full layout is needed just to obtain a valid manifest and its file count; the disc folder
  // itself is not offered to the restore.
  const jobManifest job = layOut(archive, {disc}, std::vector<std::int64_t>(count, 1));
  const fs::path alone = dir.path() / "iba manifest";
  fs::create_directories(alone);
  fs::copy_file(disc / "manifest.json", alone / "manifest.json");
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);

  // With no prompt function a missing package can't be asked for. It is recorded as a problem and
  // the restore goes on to the next one.
  const auto result = restoreJob(Context(), alone, target, "", {}, {});
  ASSERT_TRUE(result) << result.error().message();
  expectOutputName(*result, target, kPartialRestorePrefix);
  // The output folder is published even though nothing was restored, and it holds no names at all,
  // not even empty folders.
  EXPECT_EQ(namesIn(pathFromText(result->Output)), std::set<std::string>{});
  EXPECT_EQ(result->Files, 0);
  EXPECT_EQ(result->Failed, job.OriginalFileCount);
  EXPECT_TRUE(result->Partial);
  std::vector<packageProblem> expected;
  for (std::size_t i = 1; i <= count; ++i)
    expected.push_back({static_cast<std::int64_t>(i), 1, "Balík nie je dostupný"});
  EXPECT_EQ(result->Problems, expected);
}

// Flips one byte in the data of the package's first entry that has data; returns that entry.
contentEntry flipByteOfFirstEntry(const fs::path& file, const writtenArchive& archive, std::size_t package,
                                  const std::map<std::string, std::string>& source) {
  // Picks the entry in a lambda that is called at once, so the result can be const and a package
  // without any data stops the test with an exception.
  const contentEntry entry = [&] {
    for (const plannedEntry& e : archive.Packages[package].Entries)
      if (e.Content.Kind != kEntryDirectory && e.Content.SizeBytes > 0) return e.Content;
    throw std::runtime_error("no data in package");
  }();
  const std::string& whole = source.at(entry.Path);
  // For a part of a split file this cuts out just the piece the package holds, beginning at the
  // entry's offset in the whole file.
  const std::string data =
      whole.substr(static_cast<std::size_t>(entry.Offset), static_cast<std::size_t>(entry.SizeBytes));
  std::string bytes = readFile(file);
  // Searching the raw package for the content works only while the data is stored unencrypted,
  // uncompressed and in one run. Otherwise the exception below ends the test instead of damaging
  // some other place.
  const std::size_t at = bytes.find(data);
  if (at == std::string::npos) throw std::runtime_error("entry data not found");
  // The byte is in the middle of the entry's data, so the TAR headers stay intact and the package
  // keeps its size.
  bytes[at + data.size() / 2] ^= 0x01;
  fs::remove(file);
  writeFile(file, bytes);
  return entry;
}

// The same damage is met by two different checks: the digest of the package file against the
// manifest or, once the manifest lists the damaged file's digest, the content of the entries. Both
// must cost package 2 and nothing else.
TEST(JobRestore, FlippedByteCostsOnlyItsOwnPackage) {
  struct damageCase {
    std::string Name;
    bool Relisted;  // the manifest lists the damaged file's size and digest, so the content check meets it
  };
  for (const damageCase& c : {damageCase{"damaged on the disc", false}, damageCase{"damaged before listing", true}}) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const sourceTree source = makeSource(dir.path());
    const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
    const std::size_t count = archive.Packages.size();
    const fs::path disc = dir.path() / "disk01";
    jobManifest job = layOut(archive, {disc}, std::vector<std::int64_t>(count, 1));
    const fs::path damaged = disc / "ARCHIV" / pathFromText(job.Packages[1].Name);
    // The argument 1 is a position counted from 0 and means package 2, matching job.Packages[1]
    // above and the number left out of the expected files below.
    const contentEntry flipped = flipByteOfFirstEntry(damaged, archive, 1, source.Files);
    std::string reason = "SHA-256 nesúhlasí: balík je poškodený alebo nepatrí k tomuto manifestu";
    if (c.Relisted) {
      job.Packages[1].Sha256 = digestOf(readFile(damaged));
      writeManifest(disc, job);
      // The reason now names the entry that was changed, which is why the helper returns it.
      reason = sprintf("Obsah balíka nesúhlasí s manifestom: %q", flipped.Path);
    }
    const fs::path target = dir.path() / u8"cieľ";
    fs::create_directories(target);

    const auto result = restoreJob(Context(), disc, target, "", {}, {});
    ASSERT_TRUE(result) << result.error().message();
    expectOutputName(*result, target, kPartialRestorePrefix);
    std::set<std::int64_t> restored;
    for (std::size_t i = 1; i <= count; ++i)
      if (i != 2) restored.insert(static_cast<std::int64_t>(i));
    EXPECT_EQ(filesIn(pathFromText(result->Output)), expectedFiles(archive, source.Files, restored));
    EXPECT_EQ(result->Problems, (std::vector<packageProblem>{{2, 1, reason}}));
  }
}

TEST(JobRestore, WrongPasswordEndsTheRestoreOnlyBeforeAnyPackageSucceeded) {
  // Key derivation costs a second per package and side: one archive of two packages serves both.
  const tempDir dir = scratch();
  const fs::path selected = dir.path() / "zdroj" / u8"Tajné";
  writeFile(selected / u8"prvý.txt", contentOf(5'000, 11));
  writeFile(selected / u8"druhý.txt", contentOf(5'000, 12));
  // Read from the parent of the selected folder, so that the paths start with "Tajné/" as they do
  // in the restored output.
  const std::map<std::string, std::string> files = filesIn(dir.path() / "zdroj");
  const std::string otherPassword = "Celkom iné heslo";
  const writtenArchive archive =
      writeArchive(selected, dir.path() / "staging", {.Private = true, .PassphraseOf = {{2, otherPassword}}});
  // The second password is assigned to package 2 and the layout lists two discs, so both depend on
  // there being exactly two packages.
  ASSERT_EQ(archive.Packages.size(), 2u);
  const fs::path disc = dir.path() / "disk01";
  layOut(archive, {disc}, {1, 1});
  const std::string wrongText = errWrongPassword.message();

  {
    SCOPED_TRACE("wrong for the second package only");
    const fs::path target = dir.path() / u8"cieľ 1";
    fs::create_directories(target);
    // The first package opens with this password, so the failure of the second becomes a problem
    // in a partial result and not an error.
    const auto result = restoreJob(Context(), disc, target, kPassword, {}, {});
    ASSERT_TRUE(result) << result.error().message();
    expectOutputName(*result, target, kPartialRestorePrefix);
    EXPECT_EQ(filesIn(pathFromText(result->Output)), expectedFiles(archive, files, {1}));
    ASSERT_EQ(result->Problems.size(), 1u);
    EXPECT_EQ(result->Problems[0].Index, 2);
    // Only the beginning is compared, because the reason may go on after the text of the password
    // error.
    EXPECT_TRUE(result->Problems[0].Reason.starts_with(wrongText)) << result->Problems[0].Reason;
  }
  {
    SCOPED_TRACE("wrong for the first package");
    const fs::path target = dir.path() / u8"cieľ 2";
    fs::create_directories(target);
    // This password would open the second package, but the first is tried before it and fails.
    // Nothing has been restored by then, so the restore ends with an error and leaves the target
    // empty.
    const auto result = restoreJob(Context(), disc, target, otherPassword, {}, {});
    ASSERT_FALSE(result);
    EXPECT_TRUE(is(result.error(), errWrongPassword)) << result.error().message();
    EXPECT_TRUE(result.error().message().starts_with(wrongText)) << result.error().message();
    EXPECT_EQ(namesIn(target), std::set<std::string>{});
  }
}

TEST(JobRestore, DiscPromptRejectsForeignAndEmptyFoldersAndAsksAgain) {
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  const std::size_t count = archive.Packages.size();
  // Package 1 on disc 1, all others on disc 2, far from each other.
  std::vector<std::int64_t> discOf(count, 2);
  // Gives {1, 2, 2, ...}. The restore starts from disc 1, so package 2 is the first one it has to
  // ask for, and disc 2 then supplies all the rest.
  discOf[0] = 1;
  const std::vector<fs::path> discs = separateDiscs(dir.path(), 2);
  layOut(archive, discs, discOf);

  const fs::path otherSelected = dir.path() / u8"iný zdroj" / u8"Iné";
  writeFile(otherSelected / u8"cudzí.txt", contentOf(500, 30));
  // The other archive gets an ID of its own, which is what makes its disc foreign to the restore.
  const writtenArchive other =
      writeArchive(otherSelected, dir.path() / u8"staging iný", {.ArchiveID = std::string(kOtherArchiveID)});
  const fs::path foreign = dir.path() / u8"cudzí disk";
  layOut(other, {foreign}, {1});
  const fs::path empty = dir.path() / u8"prázdny priečinok";
  fs::create_directories(empty);
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);

  scriptedPrompt prompt;
  // The answers are used in this order, one per question, so their number has to match the five
  // questions expected below.
  prompt.Script = {foreign, foreign, empty, discs[0], discs[1]};
  const auto result = restoreJob(Context(), discs[0], target, "", prompt.func(), {});
  ASSERT_TRUE(result) << result.error().message();
  expectOutputName(*result, target, kCompleteRestorePrefix);
  EXPECT_EQ(filesIn(pathFromText(result->Output)), source.Files);
  const std::string askFor2 = missing(2);
  // A refused folder shows up in the text of the next question. The first foreign disc turns
  // question 2 into the refusal, the second foreign disc is followed by the plain question again,
  // the empty folder makes question 4 report the missing manifest, and disc 1 leads back to the
  // plain question, which disc 2 finally answers.
  EXPECT_EQ(prompt.Asked, (std::vector<scriptedPrompt::question>{
                              {2, 2, askFor2},
                              {2, 2, "Vložený disk patrí k inému archívu"},
                              {2, 2, askFor2},
                              {2, 2, "V tomto umiestnení chýba manifest.json"},
                              {2, 2, askFor2},  // disc 1 again: this archive, but not the package
                          }));
}

TEST(JobRestore, ChosenDiscIsSearchedFirstTogetherWithItsSiblingDiscFolders) {
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  const std::size_t count = archive.Packages.size();
  std::vector<fs::path> discs;
  // The folders have the disc labels as names and share one parent, which is what lets the restore
  // get from one disc to the others by itself.
  for (std::size_t d = 1; d <= count; ++d)
    discs.push_back(dir.path() / u8"pripravené" / pathFromText(discLabel(static_cast<std::int64_t>(d))));
  layOut(archive, discs, onePerDisc(count));
  // The manifest is copied to a folder of its own with no disc folders beside it, so the restore
  // starts without any package.
  const fs::path alone = dir.path() / u8"kópia manifestu";
  fs::create_directories(alone);
  fs::copy_file(discs[0] / "manifest.json", alone / "manifest.json");
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);

  scriptedPrompt prompt;
  // There is a single answer. The other discs must then be found beside disc 1, and the check at
  // the end allows no second question.
  prompt.Script = {discs[0]};
  const auto result = restoreJob(Context(), alone / "manifest.json", target, "", prompt.func(), {});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(filesIn(pathFromText(result->Output)), source.Files);
  EXPECT_EQ(prompt.Asked, (std::vector<scriptedPrompt::question>{{1, static_cast<std::int64_t>(count), missing(1)}}));
}

TEST(JobRestore, CancellingLeavesNothingBehind) {
  const Error dialogCanceled("dialog canceled");
  struct stopCase {
    std::string Name;
    bool AtPrompt;  // otherwise the context is cancelled while the second package is read
    // Points to the error that the result must contain. It is tested with is(), so an error
    // wrapped with more text still matches.
    const Error* Expected;
  };
  for (const stopCase& c : {stopCase{"the disc prompt cancelled", true, &dialogCanceled},
                            stopCase{"the context cancelled", false, &errContextCanceled}}) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const sourceTree source = makeSource(dir.path());
    const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
    const std::size_t count = archive.Packages.size();
    const std::vector<fs::path> discs = separateDiscs(dir.path(), count);
    layOut(archive, discs, onePerDisc(count));
    const fs::path target = dir.path() / u8"cieľ";
    fs::create_directories(target);
    scriptedPrompt prompt;
    const Context ctx;
    progressLog progress;
    progressFunc report = progress.func();
    if (c.AtPrompt) {
      // Only disc 1 is offered at the start, so the prompt is first called for package 2. By then
      // package 1 has been restored and there is work in the target to remove.
      prompt.Script = {errorf("Výber disku: %w", dialogCanceled)};
    } else {
      prompt.ByDisc[2] = discs[1];
      // Replaces the logging function with one that cancels as soon as the second package is
      // announced. Disc 2 is supplied above so that the restore gets that far without the prompt
      // ending it.
      report = [&](const progressEvent& e) {
        if (e.Activity == sprintf("Obnovujem balík 2/%d", count)) ctx.cancel();
      };
    }

    const auto result = restoreJob(ctx, discs[0], target, "", prompt.func(), report);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is(result.error(), *c.Expected)) << result.error().message();
    // Neither a partial result nor the work folder may remain, although one package had already
    // been restored.
    EXPECT_EQ(namesIn(target), std::set<std::string>{});
  }
}

TEST(JobRestore, OutputNameAlreadyTakenFailsAndKeepsWhatIsThere) {
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  const fs::path disc = dir.path() / "disk01";
  layOut(archive, {disc}, std::vector<std::int64_t>(archive.Packages.size(), 1));
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);

  // While the restore runs, somebody takes the name its work folder will be published under.
  fs::path taken;
  // Runs inside the restore at each progress event, which lets the test act while the work folder
  // exists and before it is published.
  const progressFunc report = [&](const progressEvent&) {
    // The name is taken once; later events must not create it again.
    if (!taken.empty()) return;
    for (const std::string& name : namesIn(target)) {
      if (!name.starts_with(kRestoreWorkPrefix)) continue;
      // The published name is the complete prefix followed by whatever comes after the work
      // prefix. A work folder ending in "123" would thus be published under the complete prefix
      // with "123".
      taken = target / pathFromText(std::string(kCompleteRestorePrefix) + name.substr(kRestoreWorkPrefix.size()));
      writeFile(taken / u8"cudzí.txt", "nepatrí obnove");
    }
  };
  const auto result = restoreJob(Context(), disc, target, "", {}, report);
  // Makes sure the name really was taken during the restore, since the checks below would
  // otherwise say nothing about the collision.
  ASSERT_FALSE(taken.empty());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), sprintf("Cieľ %q už existuje alebo nie je dostupný", pathText(taken)));
  // The work folder is removed after the failure, while the folder that took the name stays with
  // its content untouched.
  EXPECT_EQ(namesIn(target), std::set<std::string>{taken.filename().string()});
  EXPECT_EQ(filesIn(taken), (std::map<std::string, std::string>{{"cudzí.txt", "nepatrí obnove"}}));
}

TEST(JobRestore, TotalsThatDisagreeWithTheManifestMakeThePartialResult) {
  struct totalsCase {
    std::string Name;
    std::int64_t ExtraBytes;
    std::int64_t ExtraFiles;
    std::vector<packageProblem> Problems;
  };
  // A wrong byte total is a problem of the whole job, so it carries 0 for both package and disc.
  // One file too many in the manifest gives no problem entry but counts as one failed file.
  const std::vector<totalsCase> cases = {
      {"one byte more listed", 1, 0, {{0, 0, "Celková veľkosť súborov nesúhlasí s manifestom zákazky"}}},
      {"one byte less listed", -1, 0, {{0, 0, "Celková veľkosť súborov nesúhlasí s manifestom zákazky"}}},
      {"one file more listed", 0, 1, {}},
  };
  // One archive serves all cases because they differ only in the manifest. Disc and target
  // therefore carry the case number in their names.
  const tempDir dir = scratch();
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const totalsCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const fs::path disc = dir.path() / pathFromText("disk " + std::to_string(i));
    jobManifest job = layOut(archive, {disc}, std::vector<std::int64_t>(archive.Packages.size(), 1));
    job.SourceBytes += c.ExtraBytes;
    job.OriginalFileCount += c.ExtraFiles;
    // Overwrites the manifest that layOut wrote with the changed totals; the packages stay as they
    // were.
    writeManifest(disc, job);
    const fs::path target = dir.path() / pathFromText("cieľ " + std::to_string(i));
    fs::create_directories(target);

    const auto result = restoreJob(Context(), disc, target, "", {}, {});
    ASSERT_TRUE(result) << result.error().message();
    expectOutputName(*result, target, kPartialRestorePrefix);
    // All files are still restored and published. The disagreement changes only the prefix of the
    // folder, the problems and the failed count.
    EXPECT_EQ(filesIn(pathFromText(result->Output)), source.Files);
    EXPECT_EQ(result->Files, static_cast<std::int64_t>(source.Files.size()));
    EXPECT_EQ(result->Failed, c.ExtraFiles);
    EXPECT_EQ(result->Problems, c.Problems);
  }
}

TEST(JobRestore, RefusalsBeforeTheWorkFolderExists) {
  const tempDir dir = scratch();
  const fs::path file = dir.path() / u8"súbor";
  writeFile(file, "nie priečinok");
  const sourceTree source = makeSource(dir.path());
  const writtenArchive archive = writeArchive(source.Selected, dir.path() / "staging", {});
  const fs::path disc = dir.path() / "disk01";
  layOut(archive, {disc}, std::vector<std::int64_t>(archive.Packages.size(), 1));

  // The target exists but is a file, so the refusal must come before anything is created.
  const auto notFolder = restoreJob(Context(), disc, file, "", {}, {});
  EXPECT_EQ(outcomeText(notFolder), sprintf("Cieľ %q nie je priečinok", pathText(file)));
  // The staging folder holds the written packages but no manifest, while the target is a valid
  // folder, so the manifest is the only reason left for refusal.
  const auto noManifest = restoreJob(Context(), dir.path() / "staging", dir.path(), "", {}, {});
  EXPECT_EQ(outcomeText(noManifest), "V tomto umiestnení chýba manifest.json");
  // The scratch folder was the target of the second call and is the parent of the file used in the
  // first, so a work folder left by either would show up here.
  for (const std::string& name : namesIn(dir.path())) EXPECT_FALSE(name.starts_with(kRestoreWorkPrefix)) << name;
}

}  // namespace
}  // namespace custodex
