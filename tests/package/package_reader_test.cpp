// The package reader on plain packages: what it accepts, every refusal of its TAR pass and of its
// record check, progress and cancellation (a package made by GNU tar: package_reader_linux_test.cpp).
#include "package/package_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "formats/json/strict.hpp"
#include "formats/tar/tar_reader.hpp"
#include "package/reader_testkit.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

using namespace readertest;

// Each test builds a package in memory, writes it to a scratch folder and reads it back as a file.
// The default name ends in .tar and no job manifest is given, so the package is read as plain.
class packageReaderTest : public ::testing::Test {
 protected:
  fs::path write(std::string_view tar, const std::string& name = "archive-000000002.tar") {
    const fs::path path = dir_.path() / pathFromText(name);
    writeFile(path, tar);
    return path;
  }
  // Neither a job manifest nor a listing is passed, so a refusal here comes from the stream or the
  // record alone. Repeated calls in one test write to the same file name, so each package replaces
  // the one before.
  Result<packageManifest> read(const testPackage& p, const progressFunc& progress = {}, const Context& ctx = {}) {
    return readPackageFile(ctx, {.Path = write(p.tar()), .Progress = progress});
  }

  tempDir dir_ = scratch();
};

// This is the baseline for the refusals below: the unchanged sample must be accepted, and the
// returned record must equal the one that was packed.
TEST_F(packageReaderTest, ReturnsTheRecordOfAValidPackage) {
  const testPackage p = samplePackage();
  const Result<packageManifest> record = read(p);
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(*record, p.Record);
}

// Some tools round a TAR stream up to a whole record of 10,240 bytes with zeros.
TEST_F(packageReaderTest, AcceptsZeroBytesAfterTheEndMarker) {
  // The amount of padding need not fit the 512-byte blocks: 1 byte is less than a block, 7,168
  // bytes are 14 whole blocks, and 100,000 bytes are 195 blocks and 160 bytes.
  for (const std::size_t zeros : {std::size_t{1}, std::size_t{7 * 1024}, std::size_t{100'000}}) {
    testPackage p = samplePackage();
    p.Trailer = std::string(zeros, '\0');
    const Result<packageManifest> record = read(p);
    EXPECT_TRUE(record) << zeros << ": " << record.error().message();
  }
}

// What the reader must refuse, each with the message that names the problem. Every case starts from
// the valid sample package and changes one thing.
struct refusalCase {
  // The name goes into the trace, so that a failure in the long table can be tied to its case.
  std::string Name;
  // Gets a fresh copy of the sample and changes it in place, before it is turned into a TAR
  // stream.
  std::function<void(testPackage&)> Change;
  std::string Message;
  bool Prefix = false;  // the message is the start of the error's text
};

// This text and the next end in a space because the quoted name follows. A case either appends the
// names and compares the whole message, or sets Prefix and compares only this start.
const std::string kConflict = "Konflikt názvov ";
const std::string kBadName = "Nepodporovaný názov ";
const std::string kBadRecord = "Chybný vnútorný manifest balíka";
const std::string kBadChunk = "Chybné metadáta časti veľkého súboru";
const std::string kBadFile = "Chybné metadáta súboru";
const std::string kReserved = "Neplatná rezervovaná cesta";
const std::string kMismatch = "Obsah balíka nesúhlasí s manifestom: ";
// The stored name of the sample's chunk, by which the cases find its element. After moveChunk the
// element has another name and must be looked up by that one.
const std::string kChunk = chunkName(chunkSpec{});

// Builds the table of faults, from the stream and its entries to the record and its elements. A
// case has to leave the other rules intact, or an earlier check would answer with a different
// message; several cases below therefore change two or three fields together.
std::vector<refusalCase> streamRefusals() {
  return {
      // Order and end of the stream.
      {"record not last", [](testPackage& p) { p.AfterRecord.push_back(fileItem("neskoro.txt", "x")); },
       "Údaje za vnútorným manifestom balíka"},
      {"folder after record", [](testPackage& p) { p.AfterRecord.push_back(dirItem("neskoro")); },
       "Údaje za vnútorným manifestom balíka"},
      {"non-zero byte right after the end", [](testPackage& p) { p.Trailer = "\x01"; }, "Neplatné údaje za koncom TAR"},
      {"non-zero byte in a later piece",
       [](testPackage& p) { p.Trailer = std::string(40'000, '\0') + "x" + std::string(100, '\0'); },
       "Neplatné údaje za koncom TAR"},
      {"second archive after the end", [](testPackage& p) { p.Trailer = tarStream({fileItem("a.txt", "x")}); },
       "Neplatné údaje za koncom TAR"},
      {"no record", [](testPackage& p) { p.WithRecord = false; }, "Balíku chýba vnútorný manifest verzie 2"},
      {"cut inside the record", [](testPackage& p) { p.Cut = 2 * kTarBlockSize + 100; }, errTarTruncated.message(),
       true},
      {"end marker missing", [](testPackage& p) { p.Cut = 2 * kTarBlockSize; }, errTarTruncated.message(), true},
      {"cut inside data",
       [](testPackage& p) {
         // The item's ready-made header still claims the full size, while only 10 bytes of data
         // remain. The cut then removes the two end blocks and the 512 - 10 = 502 bytes of
         // padding, 1,526 bytes in all, so the stream ends right after the tenth data byte.
         p.WithRecord = false;
         p.Items.back().Data.resize(10);
         p.Cut = 2 * kTarBlockSize + kTarBlockSize - 10;
       },
       errTarTruncated.message(), true},

      // Entry types.
      {"symbolic link", [](testPackage& p) { p.Items.push_back(rawItem("odkaz", '2', "", "a.txt")); },
       "Nepodporovaný typ TAR: \"odkaz\""},
      {"hard link", [](testPackage& p) { p.Items.push_back(rawItem("Účty 2031/kópia", '1', "", "a.txt")); },
       "Nepodporovaný typ TAR: \"Účty 2031/kópia\""},
      {"global pax header",
       [](testPackage& p) {
         // A global header would apply to the entries after it, so it is put first. The reader
         // refuses the type itself instead of applying its values.
         p.Items.insert(p.Items.begin(), rawItem("pax_global_header", 'g', "19 comment=abcdef\n"));
       },
       "Nepodporovaný typ TAR: \"pax_global_header\""},
      {"named pipe", [](testPackage& p) { p.Items.push_back(rawItem("rura", '6', "")); },
       "Nepodporovaný typ TAR: \"rura\""},
      {"character device", [](testPackage& p) { p.Items.push_back(rawItem("zariadenie", '3', "")); },
       "Nepodporovaný typ TAR: \"zariadenie\""},

      // Names.
      {"parent step", [](testPackage& p) { p.Items.push_back(fileItem("../x", "x")); }, kBadName, true},
      {"absolute name", [](testPackage& p) { p.Items.push_back(rawItem("/tmp/x", '0', "x")); }, kBadName, true},
      {"parent step inside", [](testPackage& p) { p.Items.push_back(rawItem("a/../../x", '0', "x")); }, kBadName, true},
      {"folder name with two slashes", [](testPackage& p) { p.Items.push_back(rawItem("nový//", '5', "")); }, kBadName,
       true},
      {"Windows device name", [](testPackage& p) { p.Items.push_back(fileItem("CON.txt", "x")); }, kBadName, true},
      {"reserved folder in capitals", [](testPackage& p) { p.Items.push_back(fileItem(".CUSTODEX/x", "x")); },
       kReserved},
      {"reserved folder outside chunks", [](testPackage& p) { p.Items.push_back(fileItem(".custodex/other", "x")); },
       kReserved},
      {"chunks folder in other letter case",
       [](testPackage& p) { p.Items.push_back(fileItem(".custodex/Chunks/0000000000000003/000000001.part", "x")); },
       kReserved},
      {"chunks folder itself", [](testPackage& p) { p.Items.push_back(dirItem(".custodex/chunks")); }, kReserved},
      {"record name in capitals", [](testPackage& p) { p.Items.push_back(fileItem(".custodex/PACKAGE.json", "{}")); },
       kReserved},
      {"reserved folder as folder", [](testPackage& p) { p.Items.push_back(dirItem(".custodex")); },
       "Rezervovaná cesta"},
      {"reserved folder as file", [](testPackage& p) { p.Items.push_back(fileItem(".custodex", "x")); },
       "Rezervovaná cesta"},
      {"names differing in letter case", [](testPackage& p) { p.addFile("A.txt", "druhý"); },
       kConflict + "\"a.txt\" a \"A.txt\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)"},
      {"same name twice", [](testPackage& p) { p.Items.push_back(fileItem("a.txt", "znova")); },
       kConflict + "\"a.txt\" a \"a.txt\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)"},
      {"file where a folder is", [](testPackage& p) { p.Items.push_back(fileItem("Účty 2031", "x")); }, kConflict,
       true},

      // Sizes.
      {"entry larger than a package",
       [](testPackage& p) {
         // Only the header claims 4,000,000,001 bytes, and no data follows it. The refusal must
         // therefore come from the declared size, before any attempt to read that much.
         p.Items.push_back({rawHeader("obrovský", '0', 4'000'000'001), ""});
       },
       "Neplatná veľkosť TAR položky"},
      {"folder with data", [](testPackage& p) { p.Items.push_back(rawItem("plný", '5', "dáta")); },
       "Priečinok obsahuje dáta"},

      // The record entry itself.
      {"empty record", [](testPackage& p) { p.RecordItem = fileItem(std::string(kRecordName), ""); },
       "Neplatný vnútorný manifest"},
      {"record as folder", [](testPackage& p) { p.RecordItem = dirItem(std::string(kRecordName)); },
       "Neplatný vnútorný manifest"},
      {"record as link", [](testPackage& p) { p.RecordItem = rawItem(kRecordName, '2', "", "a.txt"); },
       "Neplatný vnútorný manifest"},
      {"record beyond 64 MiB",
       [](testPackage& p) {
         // 64 MiB are 67,108,864 bytes, so this header claims one byte too many. As no data
         // follows, the limit has to be applied to the declared size.
         p.RecordItem = tarItem{rawHeader(kRecordName, '0', 67'108'865), ""};
       },
       "Neplatný vnútorný manifest"},

      // Members of the record.
      {"one element more", [](testPackage& p) { p.Record.Entries.push_back(fileElement("navyše.txt", "x")); },
       kBadRecord},
      {"one element less", [](testPackage& p) { p.Record.Entries.pop_back(); }, kBadRecord},
      {"no elements", [](testPackage& p) { p.Record.Entries.clear(); }, kBadRecord},
      {"other schema", [](testPackage& p) { p.Record.Schema = "custodex.package.v1"; }, kBadRecord},
      {"format version 1", [](testPackage& p) { p.Record.FormatVersion = 1; }, kBadRecord},
      {"archive id in capitals", [](testPackage& p) { p.Record.ArchiveID = "00112233445566778899AABBCCDDEEFF"; },
       kBadRecord},
      {"package index 0", [](testPackage& p) { p.Record.PackageIndex = 0; }, kBadRecord},
      {"count below index", [](testPackage& p) { p.Record.PackageCount = 1; }, kBadRecord},
      {"count of ten digits", [](testPackage& p) { p.Record.PackageCount = 1'000'000'000; }, kBadRecord},

      // Elements against the entries.
      {"two elements with one stored path",
       [](testPackage& p) {
         // Element b becomes a copy of element a and gets back only its own path. The number of
         // elements still matches the number of entries, so the count check passes and the doubled
         // stored path is what gets caught.
         contentEntry& b = p.element("b.txt");
         b = p.element("a.txt");
         b.Path = "b.txt";
       },
       kMismatch + "\"b.txt\""},
      {"element for a missing entry", [](testPackage& p) { p.element("b.txt").StoredPath = "c.txt"; },
       kMismatch + "\"b.txt\""},
      {"size differs", [](testPackage& p) { p.element("b.txt").SizeBytes += 1; }, kMismatch + "\"b.txt\""},
      {"digest differs", [](testPackage& p) { p.element("b.txt").Sha256 = digestOf("iné"); }, kMismatch + "\"b.txt\""},
      {"folder described as file",
       [](testPackage& p) {
         // The entry in the stream stays a folder and only its description changes, so the kind
         // recorded for it has to be compared with the TAR type.
         contentEntry& e = p.element("Účty 2031");
         e.Kind = std::string(kEntryFile);
         e.Sha256 = "";
       },
       kMismatch + "\"Účty 2031\""},
      // Size and digest of the empty file still match; only the kind differs.
      {"file described as folder", [](testPackage& p) { p.element("prázdny").Kind = std::string(kEntryDirectory); },
       kMismatch + "\"prázdny\""},
      {"folder with a digest", [](testPackage& p) { p.element("Účty 2031").Sha256 = digestOf(""); },
       kMismatch + "\"Účty 2031\""},
      {"chunk part not listed", [](testPackage& p) { p.element(kChunk).StoredPath = chunkName({.Part = 3}); },
       kMismatch + "\"Video/film.mp4\""},
      {"element path invalid", [](testPackage& p) { p.element("a.txt").Path = "a/../b.txt"; }, kBadName, true},
      {"element path reserved", [](testPackage& p) { p.element(kChunk).Path = ".custodex/film.mp4"; }, kBadName, true},
      {"element paths collide", [](testPackage& p) { p.element(kChunk).Path = "A.TXT"; },
       kConflict + "\"a.txt\" a \"A.TXT\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)"},

      // Members by kind.
      {"file stored elsewhere", [](testPackage& p) { p.element("b.txt").Path = "c.txt"; }, kBadFile},
      {"file with file id", [](testPackage& p) { p.element("b.txt").FileID = "0000000000000001"; }, kBadFile},
      {"file with offset", [](testPackage& p) { p.element("b.txt").Offset = 1; }, kBadFile},
      {"file with part", [](testPackage& p) { p.element("b.txt").Part = 1; }, kBadFile},
      {"file with parts", [](testPackage& p) { p.element("b.txt").Parts = 2; }, kBadFile},
      {"file with file size", [](testPackage& p) { p.element("b.txt").FileSize = 700; }, kBadFile},
      {"file with file digest", [](testPackage& p) { p.element("b.txt").FileSha256 = digestOf("x"); }, kBadFile},
      {"folder with part", [](testPackage& p) { p.element("Účty 2031").Part = 1; }, kBadFile},
      {"chunk of one part", [](testPackage& p) { p.element(kChunk).Parts = 1; }, kBadChunk},
      {"chunk part 0",
       [](testPackage& p) {
         // The part number stands both in the stored name and in the element. Both become 0, so
         // they agree with each other and only the lower bound of the part number is broken.
         p.moveChunk(chunkName({.Part = 0}));
         p.element(chunkName({.Part = 0})).Part = 0;
       },
       kBadChunk},
      {"chunk part beyond parts",
       [](testPackage& p) {
         // As with part 0, name and element agree, and only the upper bound is broken: part 4 is
         // more than the number of parts the element gives.
         p.moveChunk(chunkName({.Part = 4}));
         p.element(chunkName({.Part = 4})).Part = 4;
       },
       kBadChunk},
      {"chunk parts of ten digits", [](testPackage& p) { p.element(kChunk).Parts = 1'000'000'000; }, kBadChunk},
      {"chunk offset beyond the file", [](testPackage& p) { p.element(kChunk).Offset = 1501; }, kBadChunk},
      {"chunk offset negative", [](testPackage& p) { p.element(kChunk).Offset = -1; }, kBadChunk},
      {"chunk as large as the file", [](testPackage& p) { p.element(kChunk).FileSize = 1000; }, kBadChunk},
      {"chunk file id in capitals",
       [](testPackage& p) {
         // Name and element again carry the same file id, so the refusal is due to the capital
         // letter and not to a difference between the two. The chunk's element is the last one in
         // the record.
         p.moveChunk(chunkName({.FileID = "000000000000000A"}));
         p.Record.Entries.back().FileID = "000000000000000A";
       },
       kBadChunk},
      {"chunk file id of fifteen digits",
       [](testPackage& p) {
         // One digit fewer than the sixteen of a valid file id, and again the same in both places.
         p.moveChunk(chunkName({.FileID = "000000000000003"}));
         p.Record.Entries.back().FileID = "000000000000003";
       },
       kBadChunk},
      {"chunk part number of eight digits",
       [](testPackage& p) { p.moveChunk(".custodex/chunks/0000000000000003/00000002.part"); }, kBadChunk},
      {"chunk named freely below the chunks folder", [](testPackage& p) { p.moveChunk(".custodex/chunks/časť"); },
       kBadChunk},
      {"chunk whole-file digest missing", [](testPackage& p) { p.element(kChunk).FileSha256 = ""; }, kBadChunk},
      {"unknown kind", [](testPackage& p) { p.element("b.txt").Kind = "symlink"; }, "Neznámy druh položky"},
  };
}

// Runs the whole table, each case on its own copy of the sample, and compares the message in full
// or by its start.
TEST_F(packageReaderTest, RefusesEveryFaultWithItsMessage) {
  for (const refusalCase& c : streamRefusals()) {
    SCOPED_TRACE(c.Name);
    testPackage p = samplePackage();
    c.Change(p);
    const Result<packageManifest> record = read(p);
    if (record) {
      // A wrongly accepted package has no error to look at, so the loop moves on. ASSERT would end
      // the test here and hide the results of the remaining cases.
      ADD_FAILURE() << "accepted";
      continue;
    }
    if (c.Prefix)
      EXPECT_TRUE(record.error().message().starts_with(c.Message)) << record.error().message();
    else
      EXPECT_EQ(record.error().message(), c.Message);
  }
}

// A record that is not strict metadata fails with the strict reader's own message.
TEST_F(packageReaderTest, RefusesARecordThatIsNotStrictMetadata) {
  // The texts are made from a valid record, so each one differs from it by a single kind of
  // damage, except for the short one that has only its schema.
  const std::string valid = compactJSON(samplePackage().Record);
  const std::vector<std::string> texts = {
      valid.substr(0, valid.size() - 1),                    // cut off
      valid + valid,                                        // two records
      "{\"schema\":\"custodex.package.v2\"}",               // members missing
      valid.substr(0, valid.size() - 1) + ",\"extra\":1}",  // unknown member
      "\xEF\xBB\xBF" + valid,                               // byte order mark
  };
  for (const std::string& text : texts) {
    packageManifest ignored;
    // The strict reader is run directly on the same text, and its message is what the package
    // reader must return unchanged. If it accepted the text, the case itself would be useless, so
    // that is asserted first.
    const Result<> strict = jsonStrict(text, ignored);
    ASSERT_FALSE(strict) << text;
    testPackage p = samplePackage();
    // A record item set by hand takes the place of the one made from p.Record, so the damaged text
    // reaches the reader byte for byte.
    p.RecordItem = fileItem(std::string(kRecordName), text);
    const Result<packageManifest> record = read(p);
    ASSERT_FALSE(record) << text;
    EXPECT_EQ(record.error().message(), strict.error().message());
  }
}

// Costs a few seconds and a few hundred megabytes: the limit is a million entries, and each one is
// held until the record is checked.
TEST_F(packageReaderTest, RefusesTheMillionAndFirstEntry) {
  // The stream serves entries 1 to 1,000,001. It has neither a record nor an end marker, because
  // the reader must give up at the last of these entries and never get that far.
  constexpr int kLimit = 1'000'000;
  // Folders named by number, made on the fly; entry kLimit is a one-byte file, so that its progress
  // report proves that the last entry within the limit was taken.
  class manyEntries final : public Reader {
   public:
    // Fills the buffer across entry borders and keeps the rest of a block for the next call. With
    // a buffer of 1,300 bytes the first call takes two 512-byte headers and 276 bytes of the
    // third, and the next call goes on at position 276.
    Result<std::size_t> read(MutableByteView buffer) override {
      std::size_t done = 0;
      while (done < buffer.size()) {
        if (pos_ == block_.size()) {
          // After entry 1,000,001 nothing more is made. The call returns what it has copied so
          // far, and a later call returns 0, which is the end of the stream.
          if (next_ > kLimit + 1) break;
          block_ = entry(next_++);
          pos_ = 0;
        }
        const std::size_t n = std::min(buffer.size() - done, block_.size() - pos_);
        std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(pos_), n,
                    buffer.begin() + static_cast<std::ptrdiff_t>(done));
        pos_ += n;
        done += n;
      }
      return done;
    }
    // Seven digits are enough for 1,000,001, so the names have one width and no two are equal. The
    // test also uses this to name the entry it expects in the progress report.
    static std::string nameOf(int i) {
      char name[16];
      std::snprintf(name, sizeof name, "%07d", i);
      return name;
    }

   private:
    static std::string entry(int i) {
      // The one-byte file takes 1,024 bytes of the stream: a 512-byte header, then the byte itself
      // with 511 zeros to fill its block. A folder is a header alone.
      if (i == kLimit) return rawHeader(nameOf(i), '0', 1) + "x" + std::string(kTarBlockSize - 1, '\0');
      return rawHeader(nameOf(i), '5', 0);
    }
    int next_ = 1;
    // Starts empty with pos_ at 0, which counts as used up, so the first read makes entry 1
    // without a special case.
    std::string block_;
    std::size_t pos_ = 0;
  };

  // The stream goes straight to readPackage, so the package of about 512 MB is never stored on the
  // disk.
  manyEntries stream;
  std::vector<std::string> reported;
  const Result<packageManifest> record =
      readPackage(Context(), stream, nullptr, [&](const progressEvent& e) { reported.push_back(e.Path); });
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message(), "Príliš veľa položiek balíka");
  // Folders have no data and report nothing, so the one-byte file must be the only report. Its
  // presence shows that entry 1,000,000 was read, and the error that the entry after it was not
  // accepted.
  EXPECT_EQ(reported, std::vector<std::string>{manyEntries::nameOf(kLimit)});
}

// The number of reports per entry is left open. What is fixed is that Done never exceeds Total and
// that the last report of an entry shows its full size.
TEST_F(packageReaderTest, ReportsProgressPerEntry) {
  const testPackage p = samplePackage();
  std::vector<progressEvent> events;
  const Result<packageManifest> record = read(p, [&](const progressEvent& e) { events.push_back(e); });
  ASSERT_TRUE(record) << record.error().message();

  // The last report of every entry with data says it is complete; an empty file has no reads.
  std::map<std::string, progressEvent> last;
  for (const progressEvent& e : events) {
    EXPECT_EQ(e.Activity, "Čítam a overujem údaje");
    EXPECT_LE(e.Done, e.Total);
    // Later reports overwrite earlier ones, so the map ends up with the last report for each path.
    last[e.Path] = e;
  }
  std::map<std::string, std::int64_t> expected;
  for (const contentEntry& e : p.Record.Entries)
    if (e.SizeBytes > 0) expected[e.StoredPath] = e.SizeBytes;
  // Equal counts rule out reports for folders, empty files or the record entry. Together with the
  // loop below, which looks up each expected path, this makes the two sets of paths the same.
  ASSERT_EQ(last.size(), expected.size());
  for (const auto& [path, size] : expected) {
    EXPECT_EQ(last[path].Done, size) << path;
    EXPECT_EQ(last[path].Total, size) << path;
  }
}

// Cancelling must work at two moments: before the reader starts, and from inside the progress
// callback while it is reading.
TEST_F(packageReaderTest, StopsWhenCancelled) {
  const testPackage p = samplePackage();
  Context before;
  before.cancel();
  const Result<packageManifest> early = read(p, {}, before);
  ASSERT_FALSE(early);
  EXPECT_TRUE(is(early.error(), errContextCanceled));

  Context during;
  int reports = 0;
  const Result<packageManifest> late = read(
      p,
      [&](const progressEvent&) {
        ++reports;
        // The callback cancels the very context the reader was given. The reader has to notice it
        // before its next report, so the count stays at 1 although the sample has several entries
        // with data.
        during.cancel();
      },
      during);
  ASSERT_FALSE(late);
  EXPECT_TRUE(is(late.error(), errContextCanceled)) << late.error().message();
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace custodex
