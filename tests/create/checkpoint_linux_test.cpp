// The checkpoint cases that need Linux: the file read by an independent implementation (Python),
// and links where the checkpoint files belong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "create/checkpoint_testkit.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using namespace checkpointtest;
using testing::readText;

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
  const auto result =
      testing::runProcess("python3", {"-c", script, current().native(), hexEncode(checkpointKey()), labelText});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "indented True\nmac True\n");
  EXPECT_NE(readText(current()).find(R"(a\u003cb\u003e\u0026c\u2028d\t\"q\"\\)"), std::string::npos);
}

// Neither a current "file" that is a link to a valid checkpoint is read, nor does a save write
// through a link.
TEST_F(checkpointTest, LinksAreNeverFollowed) {
  const auto [first, second] = saveTwoStates();
  const std::string previousText = readText(previous());
  ASSERT_TRUE(fs::remove(current()));
  testing::writeText(root() / "elsewhere.json", signedText(laterCheckpoint()));
  fs::create_symlink(root() / "elsewhere.json", current());
  auto read = readCheckpoint(root());
  ASSERT_EQ(outcomeText(read), "<success>");
  EXPECT_EQ(*read, first);
  EXPECT_EQ(readText(previous()), previousText) << "reading changes nothing";

  testing::writeText(root() / "elsewhere.txt", "keep");
  expectSaveRefused(root() / "w", kNewCheckpointFile,
                    [this](const fs::path& p) { fs::create_symlink(root() / "elsewhere.txt", p); });
  EXPECT_EQ(readText(root() / "elsewhere.txt"), "keep") << "nothing followed the link";
}

TEST_F(checkpointTest, ReadingRefusesALinkToTheWorkFolder) {
  const fs::path work = root() / "work";
  fs::create_directory(work);
  creationCheckpoint c = freshCheckpoint();
  ASSERT_EQ(outcomeText(saveCheckpoint(work, c)), "<success>");
  fs::create_directory_symlink(work, root() / "link");
  EXPECT_EQ(outcomeText(readCheckpoint(root() / "link")), "Neplatný pracovný priečinok");
}

}  // namespace
}  // namespace custodex
