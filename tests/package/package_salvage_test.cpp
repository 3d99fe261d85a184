// Salvage of a damaged package: packages made by our writer, local copies with listed holes (zeros)
// or changed bytes, and what comes out below the extraction folder compared byte for byte with
// what went in. The walk must resynchronise after damage, lose exactly the entries the damage
// touches, take the record from whichever source holds it, and write nothing it has not proven.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "formats/age/payload_salvage.hpp"
#include "formats/tar/tar_header.hpp"
#include "package/package_salvage.hpp"
#include "package/writer_testkit.hpp"
#include "platform/dir.hpp"

namespace custodex {
namespace {

using namespace writertest;

constexpr std::int64_t kSector = 2048;
constexpr std::int64_t kLimit = 400'000;
constexpr std::string_view kRecordName = ".custodex/package.json";

// Where one entry stands in an intact package, read with a parser of the test's own: its first
// header block (the pax header when it has one), its data and its size.
struct placedEntry {
  std::string Name;
  std::int64_t HeaderStart = 0;
  std::int64_t DataOffset = 0;
  std::int64_t Size = 0;
  bool Folder = false;
};

std::int64_t octal(std::string_view field) {
  std::int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '7') break;
    value = value * 8 + (c - '0');
  }
  return value;
}

std::int64_t blocks(std::int64_t size) { return (size + 511) / 512 * 512; }

std::vector<placedEntry> layoutOf(const std::string& tar, const std::vector<readEntry>& entries) {
  std::vector<placedEntry> placed;
  std::int64_t pos = 0;
  std::int64_t start = -1;
  for (std::size_t i = 0; i < entries.size();) {
    const std::string_view block(tar.data() + pos, 512);
    const std::int64_t size = octal(block.substr(124, 12));
    if (start < 0) start = pos;
    if (block[156] == 'x') {
      pos += 512 + blocks(size);
      continue;
    }
    const bool folder = block[156] == '5';
    placed.push_back({entries[i].Header.Name, start, pos + 512, folder ? 0 : size, folder});
    pos += 512 + (folder ? 0 : blocks(size));
    start = -1;
    ++i;
  }
  return placed;
}

// One package of the sample archive as the tests damage it.
struct samplePackage {
  std::string Bytes;
  std::string Plain;  // the TAR stream: the package itself, or what it decrypts to
  bool Encrypted = false;
  age::scryptMemo* Memo = nullptr;  // holds the key the package was encrypted with
  packageInfo Listed;
  packageManifest Record;
  std::map<std::string, std::string> Data;  // by TAR name, the record's entry included
  std::vector<placedEntry> Layout;

  const placedEntry& at(std::string_view name) const {
    for (const placedEntry& e : Layout)
      if (e.Name == name) return e;
    throw std::invalid_argument("no entry " + std::string(name));
  }
};

// The archive every test salvages from: a few dozen files of many sizes, names that need pax
// records, an empty file, and a large file split into parts (only in the plain archive: every
// encrypted package costs a key derivation).
class sampleArchive {
 public:
  explicit sampleArchive(bool isPrivate) {
    const fs::path src = dir_.path() / "src";
    for (int i = 0; i < 24; ++i)
      writeFile(src / "Dokumenty" / pathFromText("doc-" + std::to_string(100 + i) + ".txt"),
                contentOf(static_cast<std::size_t>(i % 6 == 0 ? 0 : 150 + i * 311), static_cast<std::uint32_t>(i)));
    for (int i = 0; i < 4; ++i)
      writeFile(src / "Fotky" / pathFromText("foto-" + std::to_string(i) + ".jpg"),
                contentOf(static_cast<std::size_t>(9000 + i * 7000), static_cast<std::uint32_t>(40 + i)));
    writeFile(src / "Fotky" / u8"veľký výkres.bin", contentOf(70'000, 50));
    writeFile(src / u8"žltý kôň.txt", "Príliš žltý kôň úpel ďábelské ódy.");
    if (!isPrivate) writeFile(src / "Video" / "film.bin", contentOf(600'000, 60));

    const sourcePlan plan = scan({src});
    const auto packages = planAndHash(plan, isPrivate, kLimit);
    if (isPrivate) {
      // One package, its key remembered for the salvages that follow.
      if (packages.size() != 1) throw std::logic_error("the encrypted sample is one package");
      const fs::path file = dir_.path() / pathFromText(packageFileName(1, true));
      const auto info = writePackage(Context(), {.Plan = plan,
                                                 .Package = packages[0],
                                                 .Limit = kLimit,
                                                 .Record = recordFor(1, 1, true),
                                                 .Output = file,
                                                 .Options = optionsFor(true),
                                                 .Memo = memo_.get()});
      if (!info) throw std::runtime_error(info.error().message());
      written_.push_back({file, *info});
    } else {
      written_ = writeArchive(plan, packages, dir_.path(), false, kLimit);
    }
    job_.ArchiveID = std::string(kArchiveID);
    job_.Encryption = std::string(encryptionName(isPrivate));
    job_.PackageCount = static_cast<std::int64_t>(written_.size());
    for (const writtenPackage& w : written_) packages_.push_back(load(w, isPrivate));
  }

  const jobManifest& job() const { return job_; }
  const std::vector<samplePackage>& packages() const { return packages_; }

  // The package with the most files, and one that holds a part of the split file.
  const samplePackage& files() const {
    return *std::max_element(packages_.begin(), packages_.end(), [](const auto& a, const auto& b) {
      return a.Record.Entries.size() < b.Record.Entries.size();
    });
  }
  const samplePackage& chunk() const {
    for (const samplePackage& p : packages_)
      if (std::any_of(p.Record.Entries.begin(), p.Record.Entries.end(),
                      [](const contentEntry& e) { return e.Kind == kEntryChunk; }))
        return p;
    throw std::logic_error("no chunk part");
  }

 private:
  samplePackage load(const writtenPackage& w, bool isPrivate) const {
    samplePackage p;
    p.Bytes = readFile(w.File);
    p.Encrypted = isPrivate;
    p.Memo = memo_.get();
    p.Plain = isPrivate ? decrypted(p.Bytes) : p.Bytes;
    p.Listed = w.Info;
    const std::vector<readEntry> entries = readTar(p.Plain);
    for (const readEntry& e : entries) p.Data[e.Header.Name] = e.Data;
    p.Record = parseRecord(p.Data.at(std::string(kRecordName)));
    p.Layout = layoutOf(p.Plain, entries);
    return p;
  }

  std::string decrypted(const std::string& bytes) const {
    MemoryReader in(asBytes(bytes));
    auto plain = age::decryptor::open(in, kPassphrase, memo_.get());
    if (!plain) throw std::runtime_error(plain.error().message());
    std::string text;
    Bytes buffer(1 << 16);
    for (;;) {
      auto n = plain->read(buffer);
      if (!n) throw std::runtime_error(n.error().message());
      if (*n == 0) return text;
      text.append(asText(ByteView(buffer).first(*n)));
    }
  }

  std::unique_ptr<age::scryptMemo> memo_ = std::make_unique<age::scryptMemo>();
  tempDir dir_ = scratch();
  std::vector<writtenPackage> written_;
  jobManifest job_;
  std::vector<samplePackage> packages_;
};

const sampleArchive& archive() {
  static const sampleArchive sample(false);
  return sample;
}

const sampleArchive& privateArchive() {
  static const sampleArchive sample(true);
  return sample;
}

// The sectors that hold [offset, offset + length).
byteRange sectorsOf(std::int64_t offset, std::int64_t length = 1) {
  const std::int64_t first = offset / kSector * kSector;
  const std::int64_t end = (offset + length + kSector - 1) / kSector * kSector;
  return {first, end - first};
}

// One local copy: holes zeroed and listed; changed bytes flipped and not listed (the medium gave
// them without complaint); holes that keep their bytes test that a listed hole is never read.
struct copySpec {
  byteRanges Holes;
  std::vector<std::int64_t> Changed;
  bool ZeroHoles = true;
};

std::string damaged(const std::string& bytes, const copySpec& damage) {
  std::string copy = bytes;
  for (const byteRange& h : damage.Holes)
    if (damage.ZeroHoles)
      std::fill_n(copy.begin() + h.Offset, std::min<std::int64_t>(h.Length, copy.size() - h.Offset), '\0');
  for (const std::int64_t at : damage.Changed) copy[static_cast<std::size_t>(at)] ^= 0x5a;
  return copy;
}

// The names whose headers or data a hole touches: what the salvage must lose. A folder holds no bytes
// and stands in the restored tree by the record alone.
std::set<std::string> touchedBy(const samplePackage& p, const byteRanges& holes) {
  std::set<std::string> touched;
  for (const placedEntry& e : p.Layout) {
    if (e.Name == kRecordName || e.Folder) continue;
    for (const byteRange& h : holes)
      if (h.Offset < e.DataOffset + e.Size && e.HeaderStart < h.Offset + h.Length) touched.insert(e.Name);
  }
  return touched;
}

// What some cases add to a salvage.
struct salvageExtras {
  std::optional<Bytes> HeaderCopy;
  std::optional<std::string_view> Passphrase;  // the archive's own when none
  Context Ctx;
};

class packageSalvageTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // Empty folders for the copies and the extraction, for the next case of a table.
  void fresh() {
    for (const char* name : {"kopie", "ciel"}) {
      fs::remove_all(dir_.path() / name);
      fs::create_directory(dir_.path() / name);
    }
    copies_ = open(dir_.path() / "kopie");
    extract_ = open(dir_.path() / "ciel");
  }

  static dirHandle open(const fs::path& path) {
    auto opened = openDir(path);
    if (!opened) throw std::runtime_error(opened.error().message());
    return std::move(*opened);
  }

  Result<packageSalvage> salvage(const samplePackage& p, const std::vector<copySpec>& specs,
                                 std::optional<std::string> recordCopy = std::nullopt, salvageExtras extras = {}) {
    const jobManifest& job = p.Encrypted ? privateArchive().job() : archive().job();
    packageSalvageRequest request{.Dir = &copies_,
                                  .Encrypted = p.Encrypted,
                                  .Passphrase = extras.Passphrase.value_or(kPassphrase),
                                  .Memo = p.Memo,
                                  .Job = &job,
                                  .Listed = &p.Listed,
                                  .ExtractTo = &extract_,
                                  .HeaderCopy = std::move(extras.HeaderCopy),
                                  .RecordCopy = std::move(recordCopy),
                                  .Progress = [this](const progressEvent& e) { activities_.insert(e.Activity); }};
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const std::string name = "kopia-" + std::to_string(i + 1);
      writeFile(dir_.path() / "kopie" / pathFromText(name), damaged(p.Bytes, specs[i]));
      request.Copies.push_back(
          {.Name = pathFromText(name), .Size = static_cast<std::int64_t>(p.Bytes.size()), .Holes = specs[i].Holes});
    }
    return salvagePackage(extras.Ctx, request);
  }

  // Every regular file below the extraction folder, by its "/"-separated name.
  std::map<std::string, std::string> extracted() const {
    std::map<std::string, std::string> files;
    const fs::path root = dir_.path() / "ciel";
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) files[testing::genericTextOf(fs::relative(e.path(), root))] = readFile(e.path());
    return files;
  }

  // The record came through whole, exactly the named entries are lost, every other one is proven
  // in record order, and what lies below the extraction folder is exactly the proven bytes.
  void expectSalvaged(const samplePackage& p, const packageSalvage& s, const std::set<std::string>& lost) {
    ASSERT_TRUE(s.Record);
    EXPECT_EQ(*s.Record, p.Record);
    std::vector<contentEntry> proven, lostEntries;
    std::map<std::string, std::string> written;
    for (const contentEntry& e : p.Record.Entries) {
      if (lost.contains(e.StoredPath)) {
        lostEntries.push_back(e);
        continue;
      }
      proven.push_back(e);
      if (e.Kind != kEntryDirectory) written[e.StoredPath] = p.Data.at(e.StoredPath);
    }
    EXPECT_EQ(s.Proven, proven);
    EXPECT_EQ(s.Lost, lostEntries);
    const std::map<std::string, std::string> files = extracted();
    EXPECT_EQ(files.size(), written.size());
    for (const auto& [name, data] : written) {
      const auto found = files.find(name);
      ASSERT_NE(found, files.end()) << name;
      EXPECT_TRUE(found->second == data) << name << " differs from the original";
    }
  }

  tempDir dir_ = scratch();
  dirHandle copies_;
  dirHandle extract_;
  std::set<std::string> activities_;
};

TEST(PackageSalvageSample, HasTheShapesTheTestsNeed) {
  const samplePackage& files = archive().files();
  EXPECT_GE(files.Record.Entries.size(), 24u);
  EXPECT_GE(files.Bytes.size(), 4 * kSector);
  EXPECT_NO_THROW(files.at("src/Fotky/veľký výkres.bin"));
  EXPECT_NO_THROW(archive().chunk());
}

TEST_F(packageSalvageTest, DamageLosesExactlyTheEntriesItTouches) {
  const samplePackage& p = archive().files();
  const placedEntry& drawing = p.at("src/Fotky/veľký výkres.bin");
  const placedEntry& smallDoc = p.at("src/Dokumenty/doc-103.txt");
  struct damageCase {
    std::string Name;
    byteRanges Holes;
    std::set<std::string> Exactly;  // when the case names the loss itself
  };
  const std::vector<damageCase> cases = {
      {"the sector of a header with its pax record", {sectorsOf(drawing.HeaderStart, 1024)}, {}},
      {"the middle of a file's data", {sectorsOf(drawing.DataOffset + 30'000)}, {drawing.Name}},
      {"several small entries", {sectorsOf(smallDoc.HeaderStart, 3 * kSector)}, {}},
      {"two places", {sectorsOf(smallDoc.DataOffset), sectorsOf(drawing.DataOffset + 60'000)}, {}},
      {"the first block", {sectorsOf(0)}, {}},
  };
  for (const damageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fresh();

    const std::set<std::string> lost = touchedBy(p, c.Holes);
    ASSERT_FALSE(lost.empty());
    if (!c.Exactly.empty()) {
      EXPECT_EQ(lost, c.Exactly);
    }
    ASSERT_LT(lost.size(), 6u) << "the damage should stay local";
    const Result<packageSalvage> s = salvage(p, {{.Holes = c.Holes}});
    ASSERT_TRUE(s) << s.error().message();
    expectSalvaged(p, *s, lost);
  }
  EXPECT_TRUE(activities_.contains("Zachraňujem súbory z poškodeného balíka"));
  EXPECT_TRUE(activities_.contains("Hľadám súbory v poškodenom balíku"));
}

TEST_F(packageSalvageTest, ListedHoleIsNeverReadEvenWhereTheCopyHoldsTheBytes) {
  const samplePackage& p = archive().files();
  const placedEntry& doc = p.at("src/Dokumenty/doc-105.txt");
  const placedEntry& drawing = p.at("src/Fotky/veľký výkres.bin");
  // A header's sector and a sector inside a file's data.
  const byteRanges holes = {sectorsOf(doc.DataOffset), sectorsOf(drawing.DataOffset + 30'000)};
  ASSERT_TRUE(touchedBy(p, {holes[1]}) == std::set<std::string>{drawing.Name});
  const Result<packageSalvage> s = salvage(p, {{.Holes = holes, .ZeroHoles = false}});
  ASSERT_TRUE(s) << s.error().message();
  expectSalvaged(p, *s, touchedBy(p, holes));
}

TEST_F(packageSalvageTest, ChunkPartIsProvenOrLostAsAWhole) {
  const samplePackage& p = archive().chunk();
  const contentEntry& part = p.Record.Entries.front();
  ASSERT_EQ(part.Kind, kEntryChunk);
  const placedEntry& placed = p.at(part.StoredPath);

  const Result<packageSalvage> damagedPart = salvage(p, {{.Holes = {sectorsOf(placed.DataOffset + placed.Size / 2)}}});
  ASSERT_TRUE(damagedPart) << damagedPart.error().message();
  expectSalvaged(p, *damagedPart, {part.StoredPath});

  // The package's own record lost, its spare copy at hand: the part is whole and proven.
  fresh();
  const placedEntry& record = p.at(kRecordName);
  const Result<packageSalvage> intactPart =
      salvage(p, {{.Holes = {sectorsOf(record.DataOffset)}}}, p.Data.at(std::string(kRecordName)));
  ASSERT_TRUE(intactPart) << intactPart.error().message();
  expectSalvaged(p, *intactPart, {});
}

TEST_F(packageSalvageTest, TwoCopiesProveWhatNeitherHoldsAlone) {
  const samplePackage& p = archive().files();
  const placedEntry& drawing = p.at("src/Fotky/veľký výkres.bin");
  const placedEntry& photo = p.at("src/Fotky/foto-2.jpg");
  const placedEntry& record = p.at(kRecordName);
  const byteRange recordSector = sectorsOf(record.DataOffset);
  struct twoCopies {
    std::string Name;
    copySpec First, Second;
  };
  const std::vector<twoCopies> cases = {
      // The record and a file lost in the first copy, another file in the second.
      {"holes in different places",
       {.Holes = {sectorsOf(photo.DataOffset + 100), recordSector}},
       {.Holes = {sectorsOf(drawing.DataOffset + 100)}}},
      // A file's sector lost in both copies, but different halves of a header's sectors.
      {"a header lost in one copy, its data in the other",
       {.Holes = {sectorsOf(drawing.HeaderStart, 1024)}},
       {.Holes = {sectorsOf(drawing.DataOffset + 40'000)}}},
      // Changed bytes leave no hole: the first copy's digest fails, the second proves the file.
      {"changed bytes in the first copy",
       {.Changed = {drawing.DataOffset + 12'345}},
       {.Holes = {sectorsOf(photo.DataOffset + 100)}}},
  };
  for (const twoCopies& c : cases) {
    SCOPED_TRACE(c.Name);
    fresh();
    const Result<packageSalvage> s = salvage(p, {c.First, c.Second});
    ASSERT_TRUE(s) << s.error().message();
    expectSalvaged(p, *s, {});
  }
}

TEST_F(packageSalvageTest, ChangedBytesInTheOnlyCopyLoseThatFile) {
  const samplePackage& p = archive().files();
  const placedEntry& drawing = p.at("src/Fotky/veľký výkres.bin");
  const Result<packageSalvage> s = salvage(p, {{.Changed = {drawing.DataOffset + 12'345}}});
  ASSERT_TRUE(s) << s.error().message();
  expectSalvaged(p, *s, {drawing.Name});
}

TEST_F(packageSalvageTest, RecordFromTheSpareCopyWhenThePackageLostItsOwn) {
  const samplePackage& p = archive().files();
  const placedEntry& record = p.at(kRecordName);
  const byteRanges holes = {sectorsOf(record.HeaderStart, record.DataOffset + record.Size - record.HeaderStart)};
  const Result<packageSalvage> s = salvage(p, {{.Holes = holes}}, p.Data.at(std::string(kRecordName)));
  ASSERT_TRUE(s) << s.error().message();
  expectSalvaged(p, *s, touchedBy(p, holes));
}

TEST_F(packageSalvageTest, WithoutARecordOfThisPackageNothingIsWritten) {
  const samplePackage& p = archive().files();
  const placedEntry& record = p.at(kRecordName);
  const byteRanges holes = {sectorsOf(record.DataOffset + record.Size / 2)};
  // Another package's record is no record of this one, and neither is text that does not parse.
  const samplePackage& other = archive().chunk();
  ASSERT_NE(other.Listed.Index, p.Listed.Index);
  const std::vector<std::optional<std::string>> spares = {
      std::nullopt, other.Data.at(std::string(kRecordName)),
      p.Data.at(std::string(kRecordName)).substr(0, record.Size - 1)};
  for (const auto& spare : spares) {
    SCOPED_TRACE(spare ? spare->substr(0, 40) : "no spare copy");
    fresh();
    const Result<packageSalvage> s = salvage(p, {{.Holes = holes}}, spare);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_FALSE(s->Record);
    EXPECT_TRUE(s->Proven.empty());
    EXPECT_TRUE(s->Lost.empty());
    EXPECT_TRUE(fs::is_empty(dir_.path() / "ciel"));
  }
}

TEST_F(packageSalvageTest, CancellationStopsTheSalvage) {
  const samplePackage& p = archive().files();
  salvageExtras cancelled;
  cancelled.Ctx.cancel();
  const Result<packageSalvage> s = salvage(p, {{}}, std::nullopt, cancelled);
  ASSERT_FALSE(s);
  EXPECT_TRUE(is(s.error(), errContextCanceled)) << s.error().message();
}

// Where the bytes of an encrypted package's ranges lie in its plaintext; the header, the payload
// nonce and the chunks' tags hold none.
constexpr std::int64_t kAgePrefix = 150 + 16;
constexpr std::int64_t kChunk = 65'536;
constexpr std::int64_t kSealed = kChunk + 16;

byteRanges plaintextOf(const byteRanges& cipher, std::int64_t plainSize) {
  byteRanges plain;
  for (const byteRange& r : cipher)
    for (std::int64_t c = std::max(r.Offset, kAgePrefix); c < r.Offset + r.Length; ++c) {
      const std::int64_t within = (c - kAgePrefix) % kSealed;
      const std::int64_t at = (c - kAgePrefix) / kSealed * kChunk + within;
      if (within >= kChunk || at >= plainSize) continue;
      if (!plain.empty() && plain.back().Offset + plain.back().Length == at) {
        ++plain.back().Length;
      } else {
        plain.push_back({at, 1});
      }
    }
  return plain;
}

// A file whose header and data lie wholly in the second chunk of the plaintext.
const placedEntry& fileInSecondChunk(const samplePackage& p) {
  for (const placedEntry& e : p.Layout)
    if (!e.Folder && e.Size > 0 && e.HeaderStart >= kChunk && e.DataOffset + e.Size <= 2 * kChunk) return e;
  throw std::logic_error("no file in the second chunk");
}

TEST_F(packageSalvageTest, EncryptedPackageLosesWhatNoCopyHoldsAndWhatItsDigestRefuses) {
  const samplePackage& p = privateArchive().files();
  ASSERT_GT(p.Plain.size(), 3 * kChunk);
  const auto plainSize = static_cast<std::int64_t>(p.Plain.size());
  const placedEntry& inChunk = fileInSecondChunk(p);
  const std::int64_t secondChunk = kAgePrefix + kSealed;
  struct privateCase {
    std::string Name;
    copySpec Copy;
    std::set<std::string> Lost;  // else: what the holes touch in the plaintext
    std::optional<Bytes> HeaderCopy;
  };
  const std::vector<privateCase> cases = {
      // The chunk fails its tag; its other bytes still decrypt and prove the files they hold.
      {"a sector in a chunk", {.Holes = {sectorsOf(secondChunk + 30'000)}}, {}, {}},
      {"a changed byte in a chunk",
       {.Changed = {secondChunk + inChunk.DataOffset + inChunk.Size / 2 - kChunk}},
       {inChunk.Name},
       {}},
      {"a chunk's tag", {.Holes = {{secondChunk + kChunk, 16}}}, {}, {}},
      {"the header, with its spare copy",
       {.Holes = {sectorsOf(0)}},
       {},
       Bytes(p.Bytes.begin(), p.Bytes.begin() + kAgePrefix)},
  };
  for (const privateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fresh();
    const std::set<std::string> lost = c.Lost.empty() ? touchedBy(p, plaintextOf(c.Copy.Holes, plainSize)) : c.Lost;
    const Result<packageSalvage> s = salvage(p, {c.Copy}, std::nullopt, {.HeaderCopy = c.HeaderCopy});
    ASSERT_TRUE(s) << s.error().message();
    expectSalvaged(p, *s, lost);
    // The files of the damaged chunk that the damage does not touch are proven by their digests.
    if (!lost.contains(inChunk.Name)) {
      EXPECT_TRUE(std::any_of(s->Proven.begin(), s->Proven.end(),
                              [&](const contentEntry& e) { return e.StoredPath == inChunk.Name; }));
    }
    // The decrypted scratch goes with the salvage; the copies stay.
    EXPECT_EQ(testing::namesIn(dir_.path() / "kopie"), std::set<std::string>{"kopia-1"});
  }
  EXPECT_TRUE(activities_.contains("Dešifrujem poškodený balík"));
}

TEST_F(packageSalvageTest, WrongPassphraseAndDamagedHeaderStayApart) {
  const samplePackage& p = privateArchive().files();
  const Result<packageSalvage> wrong = salvage(p, {{}}, std::nullopt, {.Passphrase = "iné heslo"});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(is(wrong.error(), errWrongPassword)) << wrong.error().message();

  fresh();
  const Result<packageSalvage> damagedHeader = salvage(p, {{.Holes = {sectorsOf(100)}}});
  ASSERT_FALSE(damagedHeader);
  EXPECT_TRUE(is(damagedHeader.error(), age::errDamagedHeader)) << damagedHeader.error().message();
  EXPECT_FALSE(is(damagedHeader.error(), errWrongPassword));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "ciel"));
  EXPECT_EQ(testing::namesIn(dir_.path() / "kopie"), std::set<std::string>{"kopia-1"});
}

}  // namespace
}  // namespace custodex
