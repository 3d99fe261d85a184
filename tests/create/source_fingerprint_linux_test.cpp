/*
 * Checks sourceFingerprint on real files in both its forms: the stamp, taken from the metadata
 * recorded in a plan, and the digest, for which file contents are read as well. Trees come from
 * buildTree, scan turns a selection of two sources into a plan, and the fingerprints are taken
 * from that plan. They are compared with a Python computation, with those of altered trees, and
 * across changes and cancellation during reading. Since a plan keeps what the scan saw, a later
 * file change reaches the stamp only through a new scan.
 */
#include "create/source_fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "create/create_testkit.hpp"
#include "names/source_scan.hpp"
#include "platform/paths.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::outcomeText;
using testing::readText;
using testing::writeText;

constexpr std::int64_t kFixedSeconds = 1'700'000'000;
// Not zero, so that a time cut to seconds or microseconds would differ from the one Python reads:
// 1700000000123456789 in nanoseconds.
constexpr long kFixedNanoseconds = 123'456'789;
constexpr std::size_t kLargeSize = 3 * (1 << 20) + 123;  // more than three reading blocks

// Sets access and modification time alike. A failed ASSERT here leaves only this helper; the test
// that called it runs on.
void setTime(const fs::path& path, std::int64_t seconds, long nanoseconds = kFixedNanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void setMode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }

// The same bytes on every call, so that trees built apart agree. The pattern i * 7 repeats every
// 256 bytes, and i / 4096 shifts it by one for each 4 KiB: byte 0 is 0, byte 4096 is 1.
std::string largeContent() {
  std::string content(kLargeSize, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return content;
}

// The selection of every test: a folder with files of several sizes, names that the JSON form
// escapes, the special mode flags, and a second source. Modes and times are set explicitly, so
// that trees built apart have equal fingerprints.
void buildTree(const fs::path& base) {
  const fs::path src = base / "zdroj";
  fs::create_directories(src / "pod" / u8"hlbšie");
  writeText(src / "a.txt", "hello");
  writeText(src / "velky.bin", largeContent());
  writeText(src / u8"prázdny", "");
  writeText(src / "pod" / u8"a<b>&c ž.txt", "escaped name");
  // The three escaped bytes are U+2028 in UTF-8, one of the characters the JSON form escapes. The
  // last hex escape ends at "o" because that is no hex digit; a following letter from a to f would
  // be taken into it.
  writeText(src / "pod" / "riadok\xe2\x80\xa8oddel.txt", "separator");
  writeText(base / "druhy.txt", "second source");
  for (const fs::path& file : {src / "velky.bin", src / u8"prázdny", src / "pod" / u8"a<b>&c ž.txt",
                               src / "pod" / "riadok\xe2\x80\xa8oddel.txt", base / "druhy.txt"})
    setMode(file, 0644);
  // Setuid and setgid on a file. Modes are set after the contents because Linux may clear these
  // flags when a file is written.
  setMode(src / "a.txt", 06640);
  setMode(src / "pod" / u8"hlbšie", 01750);
  setMode(src / "pod", 0755);
  setMode(src, 0700);
  // Times come last: creating an entry in a folder moves that folder's modification time, so a
  // file written after this loop would undo the fixed time of its folder.
  for (const fs::path& item :
       {src / "a.txt", src / "velky.bin", src / u8"prázdny", src / "pod" / u8"a<b>&c ž.txt",
        src / "pod" / "riadok\xe2\x80\xa8oddel.txt", base / "druhy.txt", src / "pod" / u8"hlbšie", src / "pod", src})
    setTime(item, kFixedSeconds);
}

std::vector<std::string> selection(const fs::path& base, bool reversed = false) {
  std::vector<std::string> sources = {(base / "zdroj").native(), (base / "druhy.txt").native()};
  if (reversed) std::swap(sources[0], sources[1]);
  return sources;
}

// A failed scan is reported as a test failure and yields an empty plan, so the caller goes on with
// no items.
sourcePlan scan(const std::vector<std::string>& sources) {
  auto plan = scanSources(Context(), sources, "");
  EXPECT_EQ(outcomeText(plan), "<success>");
  return plan ? std::move(*plan) : sourcePlan();
}

struct fingerprints {
  std::string Stamp;
  std::string Digest;
};

// Takes both fingerprints from one plan. A failed pass is recorded as a test failure and leaves an
// empty string in its place.
fingerprints bothOf(const sourcePlan& plan) {
  auto stamp = sourceFingerprint(Context(), plan, false);
  auto digest = sourceFingerprint(Context(), plan, true);
  EXPECT_EQ(outcomeText(stamp), "<success>");
  EXPECT_EQ(outcomeText(digest), "<success>");
  return {stamp.value_or(""), digest.value_or("")};
}

class sourceFingerprintTest : public testing::createTest {
 protected:
  void SetUp() override {
    testing::createTest::SetUp();
    buildTree(root() / "base");
  }
  fs::path base() const { return root() / "base"; }
};

// Python computes both fingerprints from the items' paths with its own stat, json, escapes and
// SHA-256; only the plan's order, groups and names come from us.
TEST_F(sourceFingerprintTest, FingerprintsAgreeWithAnIndependentComputation) {
  const sourcePlan plan = scan(selection(base()));
  ASSERT_EQ(plan.items.size(), 9u);
  std::string items;
  // One line per item with four tab-separated fields, the last being the path Python opens. This
  // works only while no name in the tree holds a tab or a newline.
  for (const sourceItem& item : plan.items)
    items += sprintf("%d\t%s\t%s\t%s\n", item.group, item.original, item.name,
                     pathText(item.root->path()) + "/" + item.local);

  // Each record is one line of compact JSON, and the hash runs over all lines in plan order.
  // Special flags move to high bits: a.txt with 06640 gives 0640 + 2^23 + 2^22 = 12583328, and the
  // sticky folder with 01750 gives 0750 + 2^31 + 2^20 = 2148532712. Input is split at '\n' and not
  // with splitlines(), which would also break the name holding U+2028.
  const std::string script = R"(
import hashlib, json, os, stat, sys
def escaped(text):
    for ch, esc in (('&', '\\u0026'), ('<', '\\u003c'), ('>', '\\u003e'), ('\u2028', '\\u2028'), ('\u2029', '\\u2029')):
        text = text.replace(ch, esc)
    return text
def fingerprint(lines, with_content):
    total = hashlib.sha256()
    for line in lines:
        group, original, archived, path = line.split('\t')
        st = os.lstat(path)
        folder = stat.S_ISDIR(st.st_mode)
        mode = st.st_mode & 0o777
        if folder: mode |= 1 << 31
        if st.st_mode & stat.S_ISUID: mode |= 1 << 23
        if st.st_mode & stat.S_ISGID: mode |= 1 << 22
        if st.st_mode & stat.S_ISVTX: mode |= 1 << 20
        sha = ''
        if with_content and not folder:
            sha = hashlib.sha256(open(path, 'rb').read()).hexdigest()
        record = {'Group': int(group), 'Original': original, 'Archived': archived,
                  'Size': 0 if folder else st.st_size, 'Modified': st.st_mtime_ns, 'Mode': mode, 'SHA': sha}
        total.update(escaped(json.dumps(record, separators=(',', ':'), ensure_ascii=False)).encode('utf-8') + b'\n')
    return total.hexdigest()
lines = sys.stdin.buffer.read().decode('utf-8').split('\n')[:-1]
print(fingerprint(lines, False), fingerprint(lines, True))
paths = [line.split('\t')[3] for line in lines]
print(' '.join('-' if stat.S_ISDIR(os.lstat(p).st_mode) else hashlib.sha256(open(p, 'rb').read()).hexdigest() for p in paths))
)";
  const auto python = testing::runProcess("python3", {"-c", script}, items);
  ASSERT_EQ(python.status, 0) << python.err;
  const fingerprints ours = bothOf(plan);
  // The content pass also hands out each file's digest, which the package writer records.
  sourceDigests digests;
  // Asking for the per-file digests must leave the total unchanged. The list has one slot per plan
  // item, and a folder's slot stays empty, shown as "-" below; the empty file still has a digest.
  ASSERT_EQ(sourceFingerprint(Context(), plan, true, {}, &digests).value_or(""), ours.Digest);
  ASSERT_EQ(digests.size(), plan.items.size());
  std::string perFile;
  for (const std::optional<crypto::Digest>& d : digests)
    perFile += (perFile.empty() ? "" : " ") + (d ? hexEncode(*d) : "-");
  EXPECT_EQ(ours.Stamp + " " + ours.Digest + "\n" + perFile + "\n", python.out);
  EXPECT_NE(ours.Stamp, ours.Digest);
}

TEST_F(sourceFingerprintTest, EachKindOfChangeMovesTheRightFingerprints) {
  const fingerprints baseline = bothOf(scan(selection(base())));
  // ChangeFiles runs before the scan and ChangePlan after it; an empty function changes nothing.
  // The two flags say whether each fingerprint must differ from the baseline, so an unexpected
  // move fails as well as a missing one.
  struct changeCase {
    std::string Name;
    std::function<void(const fs::path& src)> ChangeFiles;
    std::function<void(sourcePlan&)> ChangePlan;
    bool Reversed;
    bool StampMoves;
    bool DigestMoves;
  };
  const std::vector<changeCase> cases = {
      {"nothing", {}, {}, false, false, false},
      {"file touched", [](const fs::path& s) { setTime(s / "a.txt", kFixedSeconds + 1); }, {}, false, true, true},
      {"file time one nanosecond later",
       [](const fs::path& s) { setTime(s / "a.txt", kFixedSeconds, kFixedNanoseconds + 1); },
       {},
       false,
       true,
       true},
      {"one byte changed, size and time kept",
       [](const fs::path& s) {
         // The changed byte lies in the third MiB, so the digest moves only if reading goes past
         // the first blocks. With the size and time kept, the stamp cannot tell.
         std::string content = largeContent();
         content[2 * (1 << 20) + 5] ^= 1;
         writeText(s / "velky.bin", content);
         setTime(s / "velky.bin", kFixedSeconds);
       },
       {},
       false,
       false,
       true},
      {"permissions changed",
       [](const fs::path& s) { setMode(s / "pod" / u8"a<b>&c ž.txt", 0640); },
       {},
       false,
       true,
       true},
      {"sticky flag dropped", [](const fs::path& s) { setMode(s / "pod" / u8"hlbšie", 0750); }, {}, false, true, true},
      {"file grown",
       [](const fs::path& s) {
         // The time is put back, so the size, 5 bytes grown to 6, has to show the change.
         writeText(s / "a.txt", "hello!");
         setTime(s / "a.txt", kFixedSeconds);
       },
       {},
       false,
       true,
       true},
      {"folder touched", [](const fs::path& s) { setTime(s / "pod", kFixedSeconds + 1); }, {}, false, true, true},
      {"file added",
       [](const fs::path& s) {
         writeText(s / "pod" / "novy.txt", "");
         setMode(s / "pod" / "novy.txt", 0644);
         setTime(s / "pod" / "novy.txt", kFixedSeconds);
         // Adding the file moved the folder's time; putting it back leaves the new item itself to
         // make the difference.
         setTime(s / "pod", kFixedSeconds);
       },
       {},
       false,
       true,
       true},
      {"file removed",
       [](const fs::path& s) {
         fs::remove(s / u8"prázdny");
         setTime(s, kFixedSeconds);
       },
       {},
       false,
       true,
       true},
      {"file moved",
       [](const fs::path& s) {
         // A rename keeps the file's own time but moves those of both folders. With these
         // restored, only the item's path and place in the plan differ.
         fs::rename(s / u8"prázdny", s / "pod" / u8"prázdny");
         setTime(s, kFixedSeconds);
         setTime(s / "pod", kFixedSeconds);
       },
       {},
       false,
       true,
       true},
      {"another archive name", {}, [](sourcePlan& p) { p.items[1].name = "zdroj/a~1.txt"; }, false, true, true},
      {"sources in the other order", {}, {}, true, true, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const changeCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    // Each case has a tree of its own in another folder than the baseline. The "nothing" case thus
    // also shows that the location of the tree does not enter the fingerprints.
    const fs::path tree = root() / ("case" + std::to_string(i));
    buildTree(tree);
    if (c.ChangeFiles) c.ChangeFiles(tree / "zdroj");
    sourcePlan plan = scan(selection(tree, c.Reversed));
    if (c.ChangePlan) c.ChangePlan(plan);
    const fingerprints changed = bothOf(plan);
    EXPECT_EQ(changed.Stamp != baseline.Stamp, c.StampMoves);
    EXPECT_EQ(changed.Digest != baseline.Digest, c.DigestMoves);
  }
}

TEST_F(sourceFingerprintTest, ContentPassReportsBytesOverTheWholePlan) {
  const sourcePlan plan = scan(selection(base()));
  std::vector<progressEvent> events;
  const progressFunc record = [&](const progressEvent& e) { events.push_back(e); };
  ASSERT_EQ(outcomeText(sourceFingerprint(Context(), plan, false, record)), "<success>");
  EXPECT_TRUE(events.empty()) << "the metadata pass reads nothing";

  ASSERT_EQ(outcomeText(sourceFingerprint(Context(), plan, true, record)), "<success>");
  ASSERT_FALSE(events.empty());
  std::int64_t last = 0;
  int largeReads = 0;
  for (const progressEvent& e : events) {
    EXPECT_EQ(e.Activity, "Overujem zdrojové údaje");
    EXPECT_EQ(e.Total, plan.bytes);
    // Starting from 0, this also rules out reports of zero bytes, so folders and the empty file
    // must pass without one.
    EXPECT_GT(e.Done, last) << "done grows with every read";
    last = e.Done;
    if (e.Path == "zdroj/velky.bin") ++largeReads;
  }
  EXPECT_EQ(last, plan.bytes);
  // The large file, then "hello", "escaped name", "separator" and "second source": 3145851 + 39 =
  // 3145890 bytes.
  EXPECT_EQ(plan.bytes, static_cast<std::int64_t>(kLargeSize + 5 + 12 + 9 + 13));
  // Three full blocks and a last one of 123 bytes.
  EXPECT_EQ(largeReads, 4) << "the large file is read in blocks of one MiB";
  EXPECT_EQ(events.back().Path, "druhy.txt");
}

TEST_F(sourceFingerprintTest, SourcesChangedSinceTheScanStopTheContentPass) {
  struct changedCase {
    std::string Name;
    std::function<void(const fs::path& src)> Before;  // between the scan and the pass
    std::function<void(const fs::path& src)> During;  // after the first block of the large file
    std::string Outcome;
  };
  const std::string large = quote("zdroj/velky.bin");
  // The equal copy has the size, mode and time of the file it replaces, so it must be told by its
  // identity. Shortening cuts the large file to 3 << 19 = 1572864 bytes, the middle of its second
  // block. Where the size changes during reading, the expected message names no path.
  const std::vector<changedCase> cases = {
      {"touched",
       [](const fs::path& s) { setTime(s / "a.txt", kFixedSeconds + 5); },
       {},
       "Zdroj sa zmenil: " + quote("zdroj/a.txt")},
      {"replaced by an equal copy",
       [](const fs::path& s) {
         writeText(s / "copy", "hello");
         setMode(s / "copy", 06640);
         setTime(s / "copy", kFixedSeconds);
         fs::rename(s / "copy", s / "a.txt");
       },
       {},
       "Zdroj sa zmenil: " + quote("zdroj/a.txt")},
      {"shortened while read",
       {},
       [](const fs::path& s) { fs::resize_file(s / "velky.bin", 3 << 19); },
       "Zdroj sa zmenil"},
      {"grown while read",
       {},
       [](const fs::path& s) {
         std::ofstream out(s / "velky.bin", std::ios::binary | std::ios::app);
         out << "more";
       },
       "Zdroj sa zmenil"},
      {"rewritten while read",
       {},
       [](const fs::path& s) {
         // Opened for reading and writing, the file is not truncated. Byte 5 lies in the block
         // already read and the size stays the same, so the bytes still to be read give no sign of
         // the change; the moved modification time does.
         std::fstream out(s / "velky.bin", std::ios::binary | std::ios::in | std::ios::out);
         out.seekp(5);
         out << "x";
       },
       "Zdroj sa zmenil: " + large},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const changedCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    const fs::path tree = root() / ("case" + std::to_string(i));
    buildTree(tree);
    const sourcePlan plan = scan(selection(tree));
    const std::string stamp = sourceFingerprint(Context(), plan, false).value_or("");
    if (c.Before) c.Before(tree / "zdroj");
    // The large file is reported once per block; without this flag the change would be repeated at
    // each later report.
    bool changedOnce = false;
    const progressFunc during = [&](const progressEvent& e) {
      if (!c.During || changedOnce || e.Path != "zdroj/velky.bin") return;
      changedOnce = true;
      c.During(tree / "zdroj");
    };
    EXPECT_EQ(outcomeText(sourceFingerprint(Context(), plan, true, during)), c.Outcome);
    // The same plan must give the same stamp after the files changed, which holds only if the pass
    // uses the recorded metadata and does not look at the files again.
    EXPECT_EQ(sourceFingerprint(Context(), plan, false).value_or(""), stamp)
        << "the metadata pass describes the scan and reads nothing";
  }
}

TEST_F(sourceFingerprintTest, CancellationStopsBothPasses) {
  const sourcePlan plan = scan(selection(base()));
  Context cancelled;
  cancelled.cancel();
  // The metadata pass reads no contents, yet it must notice the cancellation too.
  for (bool withContent : {false, true}) {
    auto result = sourceFingerprint(cancelled, plan, withContent);
    ASSERT_FALSE(result);
    EXPECT_TRUE(is(result.error(), errContextCanceled));
  }

  Context ctx;
  int largeReads = 0;
  bool laterFileRead = false;
  // Cancels from inside the first report. The large file is counted before the cancel, so a count
  // of 0 also needs a smaller file to be read ahead of it.
  auto result = sourceFingerprint(ctx, plan, true, [&](const progressEvent& e) {
    if (e.Path == "zdroj/velky.bin") ++largeReads;
    if (e.Path == "druhy.txt") laterFileRead = true;
    ctx.cancel();
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(is(result.error(), errContextCanceled));
  EXPECT_EQ(largeReads, 0) << "no read follows the cancellation";
  EXPECT_FALSE(laterFileRead);
}

}  // namespace
}  // namespace custodex
