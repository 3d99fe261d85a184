/*
 * These tests drive saveCheckpoint and readCheckpoint through real files in a work folder. A save
 * passes through a new file and two renames, so the folder ends up with the current checkpoint and
 * the one before it; a read takes the current file if its form, rules and authentication code
 * hold, and otherwise the previous one. Many tests skip saveCheckpoint and write text made by
 * signedText or indentedJSON, since a normal save would not produce the damaged or forged files
 * they need. Where no previous file exists, a refusal shows as kNotVerified, the same text
 * whatever the reason.
 */
#include "create/checkpoint.hpp"

#include <functional>
#include <string>
#include <vector>

#include "create/checkpoint_testkit.hpp"
#include "create/work_folder.hpp"
#include "package/metadata.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using namespace checkpointtest;
using testing::outcomeText;
using testing::readText;
using testing::writeText;

TEST_F(checkpointTest, SavedCheckpointsReadBackAndTheReplacedOneBecomesThePrevious) {
  creationCheckpoint first = freshCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), first)), "<success>");
  // The save writes the code into the caller's record, hence the comparison with a code computed
  // over a newly built, equal record.
  EXPECT_EQ(first.MAC, checkpointMAC(checkpointKey(), freshCheckpoint())) << "saving sets the code";
  // The new file must be gone after the save, and a first save has nothing to keep as previous.
  EXPECT_EQ(testing::namesIn(root()), std::set<std::string>{std::string(kCheckpointFile)});
  if (testing::kPermissionBits) {
    EXPECT_EQ(testing::modeOf(current()), 0600u);
  }
  const std::string firstText = readText(current());
  // The file is exactly the indented form of the record with its code filled in, so the code has
  // to be set before the text is produced.
  EXPECT_EQ(firstText, indentedJSON(first));
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);

  creationCheckpoint second = laterCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), second)), "<success>");
  EXPECT_EQ(testing::namesIn(root()),
            (std::set<std::string>{std::string(kCheckpointFile), std::string(kPreviousCheckpointFile)}));
  EXPECT_EQ(readText(previous()), firstText) << "the previous file is the state before the last save";
  if (testing::kPermissionBits) {
    EXPECT_EQ(testing::modeOf(previous()), 0600u);
  }
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, second);
  EXPECT_EQ(read->Completed.size(), 2u);
}

// Flips the file one byte at a time. The previous file holds the first state and the current one
// the second, so the state that comes back tells which file was believed.
TEST_F(checkpointTest, ChangingAnyCharacterOfTheCurrentFileFallsBackToThePrevious) {
  const auto [first, second] = saveTwoStates();
  const std::string text = readText(current());
  // Never returns its argument: 'x' itself takes the letter branch and becomes 'y'. Digits stay
  // digits and letters stay letters, so many changes still parse and only the code can expose
  // them; changed punctuation and spaces break the form instead.
  const auto changed = [](char ch) -> char {
    if (ch >= '0' && ch <= '9') return ch == '9' ? '0' : static_cast<char>(ch + 1);
    if (ch >= 'a' && ch <= 'z') return ch == 'z' ? 'a' : static_cast<char>(ch + 1);
    if (ch >= 'A' && ch <= 'Z') return ch == 'Z' ? 'A' : static_cast<char>(ch + 1);
    return 'x';
  };
  std::vector<std::size_t> acceptedChanges, wrongFallbacks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Starts from the intact text each time, so exactly one byte differs.
    std::string tampered = text;
    tampered[i] = changed(text[i]);
    writeText(current(), tampered);
    auto read = readCheckpoint(root());
    // Getting the second state back means that the altered file was accepted; an error, or any
    // state but the first, means that the fallback failed.
    if (read && *read == second)
      acceptedChanges.push_back(i);
    else if (!read || *read != first)
      wrongFallbacks.push_back(i);
  }
  // The message is evaluated only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(acceptedChanges.empty()) << acceptedChanges.size() << " changed files accepted, first at byte "
                                       << acceptedChanges.front();
  EXPECT_TRUE(wrongFallbacks.empty()) << wrongFallbacks.size() << " changes did not give the previous state";

  // Without an intact previous file nothing is accepted, and the reason is not told.
  ASSERT_TRUE(fs::remove(previous()));
  std::string tampered = text;
  // The digit is the ninth character of "sets": 2, at offset 8. Three sets is an allowed number,
  // which leaves the code as the only ground for refusal.
  tampered[text.find("\"sets\": 2") + 8] = '3';
  writeText(current(), tampered);
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified);
}

TEST_F(checkpointTest, CodesThatDoNotAuthenticateTheRecordAreRefused) {
  const creationCheckpoint base = freshCheckpoint();
  const std::string valid = checkpointMAC(checkpointKey(), base);
  crypto::Key otherKey = checkpointKey();
  // One flipped bit is enough to make it a different key.
  otherKey[0] ^= 1;
  creationCheckpoint otherRecord = base;
  otherRecord.Sets = 3;
  std::string upper = valid;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  // A code made of digits alone would have no upper case form, and the case below would test
  // nothing.
  ASSERT_NE(upper, valid);

  struct codeCase {
    std::string Name;
    std::string MAC;
    bool Accepted;
  };
  // The code must match as text: 64 lower case hexadecimal digits. Upper case spells the same
  // bytes and is still refused.
  const std::vector<codeCase> cases = {
      {"the build's key", valid, true},
      {"another key", checkpointMAC(otherKey, base), false},
      {"another record", checkpointMAC(checkpointKey(), otherRecord), false},
      {"upper case", upper, false},
      {"empty", "", false},
      {"one digit short", valid.substr(0, 63), false},
      {"not hexadecimal", std::string(64, 'g'), false},
  };
  for (const codeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    creationCheckpoint record = base;
    record.MAC = c.MAC;
    // Written directly, because saveCheckpoint would replace the code under test with a correct
    // one. No previous file exists here, so a refusal cannot be hidden by a fallback.
    writeText(current(), indentedJSON(record));
    auto read = readCheckpoint(root());
    EXPECT_EQ(outcomeText(read), c.Accepted ? "<success>" : kNotVerified);
  }
}

// Every case is signed correctly, so only the rule in question can refuse it.
TEST_F(checkpointTest, RecordsBreakingARuleAreRefusedEvenWhenSigned) {
  using recordEdit = std::function<void(creationCheckpoint&)>;
  using textEdit = std::function<void(std::string&)>;
  // Record edits are made before signing, so the code covers them. Text edits come after it and
  // mostly keep the values a lenient parser would read, such as 2.0 for 2 or a repeated equal
  // member; the code would still match then, and the strict reading of the form has to refuse
  // them.
  struct ruleCase {
    std::string Name;
    recordEdit Record;
    textEdit Text;
    bool Accepted;
  };
  // The returned function keeps its own copy of the snippet, because it runs long after this call
  // has ended.
  const auto insertAfterBrace = [](std::string snippet) {
    return [snippet](std::string& t) { t.insert(t.find('{') + 1, snippet); };
  };
  const auto replace = [](std::string from, std::string to) {
    return [from, to](std::string& t) {
      const std::size_t at = t.find(from);
      // Stops a case whose search text no longer occurs in the file; replace would otherwise throw
      // for a position past the end. The assertion leaves only this lambda, not the test.
      ASSERT_NE(at, std::string::npos) << from;
      t.replace(at, from.size(), to);
    };
  };
  // Limits are tested from both sides: 1 and 20 sets pass, while 0, 21 and -1 do not.
  const std::vector<ruleCase> cases = {
      {"unchanged", {}, {}, true},
      {"one set", [](auto& c) { c.Sets = 1; }, {}, true},
      {"twenty sets", [](auto& c) { c.Sets = 20; }, {}, true},
      {"medium bd100", [](auto& c) { c.Medium = "bd100"; }, {}, true},
      {"content fingerprint present", [](auto& c) { c.SourceDigest = std::string(64, 'e'); }, {}, true},
      {"output label", [](auto& c) { c.OutputLabel = "2026-12-15_12-17-36-01234567"; }, {}, true},
      {"output label with a folder in it", [](auto& c) { c.OutputLabel = "x/../../y"; }, {}, false},
      {"output label ending in a dot", [](auto& c) { c.OutputLabel = "2026."; }, {}, false},
      {"no sets", [](auto& c) { c.Sets = 0; }, {}, false},
      {"21 sets", [](auto& c) { c.Sets = 21; }, {}, false},
      {"negative sets", [](auto& c) { c.Sets = -1; }, {}, false},
      {"medium folder", [](auto& c) { c.Medium = "folder"; }, {}, false},
      {"medium in capitals", [](auto& c) { c.Medium = "DVD"; }, {}, false},
      {"no medium", [](auto& c) { c.Medium = ""; }, {}, false},
      {"next schema", [](auto& c) { c.Schema = "custodex.local-checkpoint.v2"; }, {}, false},
      {"identifier in capitals", [](auto& c) { c.ID = "0123456789ABCDEF0123456789ABCDEF"; }, {}, false},
      {"identifier too short", [](auto& c) { c.ID.pop_back(); }, {}, false},
      {"month 13", [](auto& c) { c.Started = "2026-13-15T12:17:36+01:00"; }, {}, false},
      {"time without zone", [](auto& c) { c.Started = "2026-12-15T12:17:36"; }, {}, false},
      {"no sources", [](auto& c) { c.Sources.clear(); }, {}, false},
      {"no metadata fingerprint", [](auto& c) { c.SourceStamp.clear(); }, {}, false},
      {"metadata fingerprint in capitals", [](auto& c) { c.SourceStamp = std::string(64, 'A'); }, {}, false},
      {"short content fingerprint", [](auto& c) { c.SourceDigest = "abc"; }, {}, false},
      {"extra member", {}, insertAfterBrace("\n  \"extra\": 1,"), false},
      {"duplicate member", {}, insertAfterBrace("\n  \"sets\": 2,"), false},
      {"null member", {}, replace("\"source_digest\": \"\"", "\"source_digest\": null"), false},
      {"missing member", {}, replace(",\n  \"test_capacity\": 0", ""), false},
      {"text after the record", {}, [](std::string& t) { t += "{}"; }, false},
      {"sets as text", {}, replace("\"sets\": 2", "\"sets\": \"2\""), false},
      {"sets as fraction", {}, replace("\"sets\": 2", "\"sets\": 2.0"), false},
  };
  for (const ruleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    creationCheckpoint record = freshCheckpoint();
    // An edit given as {} is an empty function, and calling one would throw.
    if (c.Record) c.Record(record);
    std::string text = signedText(record);
    if (c.Text) c.Text(text);
    writeText(current(), text);
    EXPECT_EQ(outcomeText(readCheckpoint(root())), c.Accepted ? "<success>" : kNotVerified);
  }
}

TEST_F(checkpointTest, MissingOrUnreadableCurrentFileFallsBackToThePrevious) {
  const auto [first, second] = saveTwoStates();
  const std::string previousText = readText(previous());

  // The state a crash between the two renames of a save leaves behind.
  ASSERT_TRUE(fs::remove(current()));
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);

  // A current file beyond the size limit is not even read.
  writeText(current(), "");
  // Growing the file to one byte over the limit needs an existing file, which is why an empty one
  // is written first.
  fs::resize_file(current(), static_cast<std::uintmax_t>(kMetadataLimit) + 1);
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);

  EXPECT_EQ(readText(previous()), previousText) << "reading changes nothing";

  ASSERT_TRUE(fs::remove(previous()));
  // The oversized file is still in place here, so this covers an unusable current file with
  // nothing to fall back on.
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified);
  ASSERT_TRUE(fs::remove(current()));
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified) << "both files missing";
}

TEST_F(checkpointTest, LeftoverNewFileIsNeverReadAndIsReplacedByTheNextSave) {
  const auto [first, second] = saveTwoStates();
  creationCheckpoint newer = laterCheckpoint();
  newer.Completed.pop_back();
  // The leftover is complete and correctly signed, and it differs from both saved states, so only
  // its name can keep it from being read.
  writeText(fresh(), signedText(newer));
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, second);

  // Only the new file is left, as after a crash before the first rename of a save.
  ASSERT_TRUE(fs::remove(current()));
  ASSERT_TRUE(fs::remove(previous()));
  // Even as the sole file, and a valid one, the new file is not a source for recovery: its save
  // never reached the first rename.
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified);

  writeText(fresh(), "{ half written");
  creationCheckpoint third = laterCheckpoint();
  // Makes the third state distinct from the second, so the final comparison cannot pass on old
  // content.
  third.Capacity = 7;
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), third)), "<success>");
  // No previous file appears, because there was no current one to move aside.
  EXPECT_EQ(testing::namesIn(root()), std::set<std::string>{std::string(kCheckpointFile)});
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, third);
}

// Directories stand where the save needs its own files. Each case has a separate work folder, so
// one obstacle cannot affect the other.
TEST_F(checkpointTest, SaveRefusesForeignItemsAndKeepsTheValidFiles) {
  // A link as the new file is in checkpoint_linux_test.cpp.
  expectSaveRefused(root() / "w1", kNewCheckpointFile, [](const fs::path& p) { fs::create_directory(p); });
  expectSaveRefused(root() / "w2", kPreviousCheckpointFile, [](const fs::path& p) { fs::create_directory(p); });
}

// The largest checkpoint that is saved is one that can be read back: its file, final line feed
// included, stays within the limit that reading applies.
TEST_F(checkpointTest, SizeLimitKeepsEverySavedCheckpointReadable) {
  // Measures the file with one empty source. Each 's' then adds exactly one byte, as it needs no
  // escape and the code keeps its length, so a source of limit minus empty size characters fills
  // the file to the last allowed byte.
  creationCheckpoint probe = freshCheckpoint();
  probe.Sources = {""};
  const std::size_t emptySize = signedText(probe).size();
  const std::size_t fill = static_cast<std::size_t>(kMetadataLimit) - emptySize;

  creationCheckpoint largest = freshCheckpoint();
  largest.Sources = {std::string(fill, 's')};
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), largest)), "<success>");
  EXPECT_EQ(fs::file_size(current()), static_cast<std::uintmax_t>(kMetadataLimit));
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(read->Sources, largest.Sources);

  creationCheckpoint tooLarge = freshCheckpoint();
  // One byte more than the largest record that was just saved.
  tooLarge.Sources = {std::string(fill + 1, 's')};
  EXPECT_EQ(outcomeText(saveCheckpoint(root(), tooLarge)), "Príliš veľký stav úlohy");
  // The refusal comes before any file is moved: the earlier checkpoint is still current, with no
  // previous or new file beside it.
  EXPECT_EQ(testing::namesIn(root()), std::set<std::string>{std::string(kCheckpointFile)});
  EXPECT_EQ(fs::file_size(current()), static_cast<std::uintmax_t>(kMetadataLimit));
}

TEST_F(checkpointTest, ReadingNeedsARealWorkFolder) {
  const fs::path work = root() / "work";
  fs::create_directory(work);
  creationCheckpoint c = freshCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(work, c)), "<success>");
  // A valid checkpoint under a path that is not a folder: good content must not make up for the
  // wrong kind of item.
  writeText(root() / "file", signedText(freshCheckpoint()));

  struct folderCase {
    std::string Name;
    fs::path Folder;
    std::string Outcome;
  };
  const std::vector<folderCase> cases = {
      {"the folder", work, "<success>"},
      {"a file", root() / "file", "Neplatný pracovný priečinok"},
      {"nothing", root() / "missing", "Neplatný pracovný priečinok"},
  };
  for (const folderCase& f : cases) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(outcomeText(readCheckpoint(f.Folder)), f.Outcome);
  }
  // The outcome text is the same for a file and for a missing folder, but callers can still tell
  // the missing one by the wrapped system error.
  auto missing = readCheckpoint(root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << "the system's reason stays findable";
}

}  // namespace
}  // namespace custodex
