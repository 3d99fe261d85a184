#include "create/checkpoint.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "create/checkpoint_key.hpp"
#include "create/create_testkit.hpp"
#include "create/work_folder.hpp"
#include "formats/json/strict.hpp"
#include "package/metadata.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::outcomeText;
using testing::readText;
using testing::writeText;

const std::string kNotVerified =
    "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho stavové súbory";

// A job just created: no content fingerprint, no packages. The selection holds every kind of text
// that the JSON forms escape. It keeps no output label, as the checkpoints of earlier versions.
creationCheckpoint freshCheckpoint() {
  return creationCheckpoint{
      .Schema = std::string(kCheckpointSchema),
      .ID = "0123456789abcdef0123456789abcdef",
      .Started = "2026-12-15T12:17:36+01:00",
      .Private = true,
      .Medium = "bd25",
      .Sets = 2,
      .ApprovedNames = true,
      .Sources = {"/home/ján/Dokumenty", "/data/a<b>&c\xe2\x80\xa8" "d\t\"q\"\\", "/data/plain"},
      .SourceStamp = std::string(64, 'a'),
      .SourceDigest = "",
      .Completed = {},
      .Limit = 0,
      .Capacity = 0,
  };
}

// The same job after its content pass and two verified packages, with the label it publishes under.
creationCheckpoint laterCheckpoint() {
  creationCheckpoint c = freshCheckpoint();
  c.OutputLabel = "2026-12-15_12-17-36-01234567";
  c.SourceDigest = std::string(64, 'b');
  c.Completed = {
      packageInfo{.Index = 1, .Name = "archive-000000001.tar.age", .SizeBytes = 4096, .Sha256 = std::string(64, 'c')},
      packageInfo{.Index = 2, .Name = "archive-000000002.tar.age", .SizeBytes = 512, .Sha256 = std::string(64, 'd')},
  };
  c.Limit = 16'384;
  c.Capacity = 1'000'000;
  return c;
}

// The record as a file would hold it, signed with the build's key.
std::string signedText(creationCheckpoint c) {
  c.MAC = checkpointMAC(checkpointKey(), c);
  return indentedJSON(c);
}

class checkpointTest : public testing::createTest {
 protected:
  fs::path current() const { return root() / kCheckpointFile; }
  fs::path previous() const { return root() / kPreviousCheckpointFile; }
  fs::path fresh() const { return root() / kNewCheckpointFile; }

  // Saves a fresh and then a later state; returns both as saved (with their codes).
  std::pair<creationCheckpoint, creationCheckpoint> saveTwoStates() {
    creationCheckpoint first = freshCheckpoint();
    creationCheckpoint second = laterCheckpoint();
    EXPECT_EQ(outcomeText(saveCheckpoint(root(), first)), "<success>");
    EXPECT_EQ(outcomeText(saveCheckpoint(root(), second)), "<success>");
    return {first, second};
  }
};

TEST_F(checkpointTest, SavedCheckpointsReadBackAndTheReplacedOneBecomesThePrevious) {
  creationCheckpoint first = freshCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), first)), "<success>");
  EXPECT_EQ(first.MAC, checkpointMAC(checkpointKey(), freshCheckpoint())) << "saving sets the code";
  EXPECT_EQ(testing::namesIn(root()), std::set<std::string>{std::string(kCheckpointFile)});
  EXPECT_EQ(testing::modeOf(current()), 0600);
  const std::string firstText = readText(current());
  EXPECT_EQ(firstText, indentedJSON(first));
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);

  creationCheckpoint second = laterCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), second)), "<success>");
  EXPECT_EQ(testing::namesIn(root()),
            (std::set<std::string>{std::string(kCheckpointFile), std::string(kPreviousCheckpointFile)}));
  EXPECT_EQ(readText(previous()), firstText) << "the previous file is the state before the last save";
  EXPECT_EQ(testing::modeOf(previous()), 0600);
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, second);
  EXPECT_EQ(read->Completed.size(), 2u);
}

// An independent reading of the format: Python's json module renders the file's record in both
// forms, with the same extra escapes, and Python's hmac computes the code over label and compact
// form.
TEST_F(checkpointTest, FileAndCodeAgreeWithAnIndependentImplementation) {
  creationCheckpoint c = laterCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), c)), "<success>");
  const ByteView label = checkpointLabel();
  ASSERT_GE(label.size(), 2u);
  ASSERT_EQ(label.back(), 0) << "the label ends with one zero byte";
  const std::string labelText(asText(label.first(label.size() - 1)));
  EXPECT_TRUE(std::all_of(labelText.begin(), labelText.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }));

  const std::string script = R"(
import hashlib, hmac, json, sys
path, key, label = sys.argv[1:4]
data = open(path, 'rb').read()
record = json.loads(data.decode('utf-8'))
def escaped(text):
    for ch, esc in (('&', '\\u0026'), ('<', '\\u003c'), ('>', '\\u003e'), ('\u2028', '\\u2028'), ('\u2029', '\\u2029')):
        text = text.replace(ch, esc)
    return text
print('indented', escaped(json.dumps(record, indent=2, ensure_ascii=False)).encode('utf-8') + b'\n' == data)
mac = record['mac']
record['mac'] = ''
compact = escaped(json.dumps(record, separators=(',', ':'), ensure_ascii=False)).encode('utf-8')
expected = hmac.new(bytes.fromhex(key), label.encode('ascii') + b'\0' + compact, hashlib.sha256).hexdigest()
print('mac', expected == mac)
)";
  const auto result = testing::runProcess(
      "python3", {"-c", script, current().native(), hexEncode(checkpointKey()), labelText});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "indented True\nmac True\n");
  EXPECT_NE(readText(current()).find(R"(a\u003cb\u003e\u0026c\u2028d\t\"q\"\\)"), std::string::npos);
}

TEST_F(checkpointTest, ChangingAnyCharacterOfTheCurrentFileFallsBackToThePrevious) {
  const auto [first, second] = saveTwoStates();
  const std::string text = readText(current());
  const auto changed = [](char ch) -> char {
    if (ch >= '0' && ch <= '9') return ch == '9' ? '0' : static_cast<char>(ch + 1);
    if (ch >= 'a' && ch <= 'z') return ch == 'z' ? 'a' : static_cast<char>(ch + 1);
    if (ch >= 'A' && ch <= 'Z') return ch == 'Z' ? 'A' : static_cast<char>(ch + 1);
    return 'x';
  };
  std::vector<std::size_t> acceptedChanges, wrongFallbacks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string tampered = text;
    tampered[i] = changed(text[i]);
    writeText(current(), tampered);
    auto read = readCheckpoint(root());
    if (read && *read == second) acceptedChanges.push_back(i);
    else if (!read || *read != first) wrongFallbacks.push_back(i);
  }
  EXPECT_TRUE(acceptedChanges.empty()) << acceptedChanges.size() << " changed files accepted, first at byte "
                                       << acceptedChanges.front();
  EXPECT_TRUE(wrongFallbacks.empty()) << wrongFallbacks.size() << " changes did not give the previous state";

  // Without an intact previous file nothing is accepted, and the reason is not told.
  ASSERT_EQ(::unlink(previous().c_str()), 0);
  std::string tampered = text;
  tampered[text.find("\"sets\": 2")+8] = '3';
  writeText(current(), tampered);
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified);
}

TEST_F(checkpointTest, CodesThatDoNotAuthenticateTheRecordAreRefused) {
  const creationCheckpoint base = freshCheckpoint();
  const std::string valid = checkpointMAC(checkpointKey(), base);
  crypto::Key otherKey = checkpointKey();
  otherKey[0] ^= 1;
  creationCheckpoint otherRecord = base;
  otherRecord.Sets = 3;
  std::string upper = valid;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  ASSERT_NE(upper, valid);

  struct codeCase {
    std::string Name;
    std::string MAC;
    bool Accepted;
  };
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
    writeText(current(), indentedJSON(record));
    auto read = readCheckpoint(root());
    EXPECT_EQ(outcomeText(read), c.Accepted ? "<success>" : kNotVerified);
  }
}

// Every case is signed correctly, so only the rule in question can refuse it.
TEST_F(checkpointTest, RecordsBreakingARuleAreRefusedEvenWhenSigned) {
  using recordEdit = std::function<void(creationCheckpoint&)>;
  using textEdit = std::function<void(std::string&)>;
  struct ruleCase {
    std::string Name;
    recordEdit Record;
    textEdit Text;
    bool Accepted;
  };
  const auto insertAfterBrace = [](std::string snippet) {
    return [snippet](std::string& t) { t.insert(t.find('{') + 1, snippet); };
  };
  const auto replace = [](std::string from, std::string to) {
    return [from, to](std::string& t) {
      const std::size_t at = t.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      t.replace(at, from.size(), to);
    };
  };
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
  ASSERT_EQ(::unlink(current().c_str()), 0);
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);

  // A current file beyond the size limit is not even read.
  writeText(current(), "");
  fs::resize_file(current(), static_cast<std::uintmax_t>(kMetadataLimit) + 1);
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);

  // Nor is a current "file" that is a link to a valid checkpoint.
  ASSERT_EQ(::unlink(current().c_str()), 0);
  writeText(root() / "elsewhere.json", signedText(laterCheckpoint()));
  fs::create_symlink(root() / "elsewhere.json", current());
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);
  EXPECT_EQ(readText(previous()), previousText) << "reading changes nothing";

  ASSERT_EQ(::unlink(previous().c_str()), 0);
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified);
  ASSERT_EQ(::unlink(current().c_str()), 0);
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified) << "both files missing";
}

TEST_F(checkpointTest, LeftoverNewFileIsNeverReadAndIsReplacedByTheNextSave) {
  const auto [first, second] = saveTwoStates();
  creationCheckpoint newer = laterCheckpoint();
  newer.Completed.pop_back();
  writeText(fresh(), signedText(newer));
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, second);

  // Only the new file is left, as after a crash before the first rename of a save.
  ASSERT_EQ(::unlink(current().c_str()), 0);
  ASSERT_EQ(::unlink(previous().c_str()), 0);
  EXPECT_EQ(outcomeText(readCheckpoint(root())), kNotVerified);

  writeText(fresh(), "{ half written");
  creationCheckpoint third = laterCheckpoint();
  third.Capacity = 7;
  ASSERT_EQ(outcomeText(saveCheckpoint(root(), third)), "<success>");
  EXPECT_EQ(testing::namesIn(root()), std::set<std::string>{std::string(kCheckpointFile)});
  read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, third);
}

TEST_F(checkpointTest, SaveRefusesForeignItemsAndKeepsTheValidFiles) {
  struct blockerCase {
    std::string Name;
    std::string_view Blocked;
    std::function<void(const fs::path&)> Make;
  };
  const std::vector<blockerCase> cases = {
      {"new file is a folder", kNewCheckpointFile, [](const fs::path& p) { fs::create_directory(p); }},
      {"new file is a link", kNewCheckpointFile, [](const fs::path& p) { fs::create_symlink("/etc/hostname", p); }},
      {"previous file is a folder", kPreviousCheckpointFile, [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const blockerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(root() / "w");
    const fs::path work = root() / "w";
    fs::create_directory(work);
    creationCheckpoint first = freshCheckpoint();
    ASSERT_EQ(outcomeText(saveCheckpoint(work, first)), "<success>");
    const std::string currentText = readText(work / kCheckpointFile);
    c.Make(work / c.Blocked);

    creationCheckpoint second = laterCheckpoint();
    EXPECT_EQ(outcomeText(saveCheckpoint(work, second)), "Neplatná položka pracovného priečinka");
    EXPECT_EQ(readText(work / kCheckpointFile), currentText);
    auto read = readCheckpoint(work);
    ASSERT_EQ(outcomeText(read), "<success>");
    EXPECT_EQ(*read, first);
  }
  EXPECT_TRUE(fs::exists("/etc/hostname")) << "nothing followed the link";
}

// The largest checkpoint that is saved is one that can be read back: its file, final line feed
// included, stays within the limit that reading applies.
TEST_F(checkpointTest, SizeLimitKeepsEverySavedCheckpointReadable) {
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
  tooLarge.Sources = {std::string(fill + 1, 's')};
  EXPECT_EQ(outcomeText(saveCheckpoint(root(), tooLarge)), "Príliš veľký stav úlohy");
  EXPECT_EQ(testing::namesIn(root()), std::set<std::string>{std::string(kCheckpointFile)});
  EXPECT_EQ(fs::file_size(current()), static_cast<std::uintmax_t>(kMetadataLimit));
}

TEST_F(checkpointTest, ReadingNeedsARealWorkFolder) {
  const fs::path work = root() / "work";
  fs::create_directory(work);
  creationCheckpoint c = freshCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(work, c)), "<success>");
  fs::create_directory_symlink(work, root() / "link");
  writeText(root() / "file", signedText(freshCheckpoint()));

  struct folderCase {
    std::string Name;
    fs::path Folder;
    std::string Outcome;
  };
  const std::vector<folderCase> cases = {
      {"the folder", work, "<success>"},
      {"a link to it", root() / "link", "Neplatný pracovný priečinok"},
      {"a file", root() / "file", "Neplatný pracovný priečinok"},
      {"nothing", root() / "missing", "Neplatný pracovný priečinok"},
  };
  for (const folderCase& f : cases) {
    SCOPED_TRACE(f.Name);
    EXPECT_EQ(outcomeText(readCheckpoint(f.Folder)), f.Outcome);
  }
  auto missing = readCheckpoint(root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << "the system's reason stays findable";
}

}  // namespace
}  // namespace custodex
