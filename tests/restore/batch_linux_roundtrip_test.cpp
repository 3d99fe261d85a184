// custodex-batch create, restore and restore-single run as real processes, the way a user runs them.
// Archives of three discs in two sets, with names changed on approval and a large file cut over
// packages on different discs, are restored from disc folders offered one at a time, each in a drive
// folder of its own so that no disc is found beside another by its label, and compared with the
// sources byte for byte. A disc that never comes is skipped on request or ends the restore. An older
// single archive made by GNU tar and the age command restores with its side file; hand-made ones with
// a folder that claims data or a sparse file restore every file, holes kept, or nothing. A wrong
// password leaves nothing behind.
//
// Every archive is made once for the whole suite: an encrypted package costs a second of scrypt each
// way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "formats/crypto/crypto.hpp"
#include "package/reader_testkit.hpp"
#include "platform/temp.hpp"
#include "restore/batch_roundtrip_testkit.hpp"
#include "testing/age_tool.hpp"
#include "testing/modes.hpp"
#include "testing/slovak_text.hpp"

namespace custodex {
namespace {

using namespace roundtrip;

constexpr std::string_view kPassphrase = "Heslo k archívu 2026";
constexpr std::string_view kWrongPasswordText = "Zadané heslo nie je správne alebo archív nie je možné dešifrovať.";
constexpr std::string_view kCompletePrefix = "Custodex-obnova-";
constexpr std::string_view kPartialPrefix = "Custodex-ciastocna-obnova-";

// Under packages of at most 1,000,000 bytes and discs of 2,500,000, package 1 holds the small files
// of "Dokumenty", packages 2 to 4 the three parts of the large file and package 5 "Zmluvy"; disc 1
// takes packages 1 and 2, disc 2 package 3 alone, disc 3 packages 4 and 5. Every name that Windows
// would refuse or confuse is changed, and the changes are approved.
std::vector<sourceItem> selection() {
  return {
      {"Dokumenty/Fotky/leto 2024/more.jpg", "Dokumenty/Fotky/leto 2024/more.jpg", contentOf(40'000, 1)},
      {"Dokumenty/otázka?.txt", "Dokumenty/otázka_.txt", "Prečo nie?\n"},
      {"Dokumenty/prázdny priečinok", "Dokumenty/prázdny priečinok", std::string(kFolder)},
      {"Dokumenty/prázdny.txt", "Dokumenty/prázdny.txt", ""},
      {"Dokumenty/velky.bin", "Dokumenty/velky.bin", contentOf(2'600'000, 2)},
      {"Zmluvy/CON.txt", "Zmluvy/_CON.txt", "rezervovaný názov\n"},
      {"Zmluvy/koniec. ", "Zmluvy/koniec", "bodka a medzera na konci\n"},
      {"Zmluvy/Súbor.txt", "Zmluvy/Súbor.txt", "veľké S\n"},
      {"Zmluvy/súbor.TXT", "Zmluvy/súbor (2).TXT", "malé s\n"},
      {"Zmluvy/zmluva: 2024.txt", "Zmluvy/zmluva_ 2024.txt", contentOf(5'000, 3)},
  };
}
constexpr int kSelectionFiles = 9;
constexpr std::string_view kLargeFile = "Dokumenty/velky.bin";

// The older single archive's files and the manifest it carries inside.
std::vector<sourceItem> legacySelection() {
  return {
      {"Fotky/2019/dovolenka.jpg", "Fotky/2019/dovolenka.jpg", contentOf(1'500'000, 4)},
      {"Zmluvy/nájomná zmluva.pdf", "Zmluvy/nájomná zmluva.pdf", contentOf(70'000, 5)},
      {"poznámky.txt", "poznámky.txt", ""},
      {"prázdny", "prázdny", std::string(kFolder)},
  };
}

std::string legacyManifest(const std::vector<sourceItem>& items) {
  std::string files, folders;
  for (const auto& [name, note] : archivedTree(items)) {
    if (note == kFolder) {
      folders += (folders.empty() ? "\"" : ",\"") + name + "\"";
      continue;
    }
    // The note is "<size> B <digest>".
    files += std::string(files.empty() ? "" : ",") + "{\"path\":\"" + name +
             "\",\"size\":" + note.substr(0, note.find(' ')) + ",\"sha256\":\"" + note.substr(note.rfind(' ') + 1) +
             "\"}";
  }
  return "{\"format\":\"CUSTODEX\",\"version\":1,\"files\":[" + files + "],\"directories\":[" + folders + "]}";
}

// What a finished restore must have left in its target: the exit status, the report printed before
// the output folder, and the published tree under a name of prefix and digits.
struct restoreOutcome {
  int Status = 0;
  std::string_view Prefix;
  std::string Report;
  treeListing Tree;
};

void expectPublished(const testing::ProcessResult& run, const fs::path& target, const restoreOutcome& expected) {
  ASSERT_EQ(run.status, expected.Status) << run.err;
  const std::set<std::string> names = namesIn(target);
  ASSERT_EQ(names.size(), 1u) << run.out;
  const std::string& name = *names.begin();
  EXPECT_TRUE(std::regex_match(name, std::regex(std::string(expected.Prefix) + "[0-9]+"))) << name;
  const fs::path output = fs::canonical(target) / name;
  EXPECT_EQ(run.out, expected.Report + output.string() + "\n");
  EXPECT_EQ(treeOf(output), expected.Tree);
  EXPECT_EQ(notOwnerOnly(output), (std::map<std::string, int>{}));
}

// A restore that failed: status 1, nothing printed on standard output, the message last on standard
// error, and the target as empty as before.
void expectNothingLeft(const testing::ProcessResult& run, const fs::path& target, std::string_view message) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  // Slovak throughout, the age library's reason for a wrong password included.
  EXPECT_EQ(testing::englishOutsideParentheses(run.err), std::vector<std::string>{}) << run.err;
  EXPECT_EQ(namesIn(target), std::set<std::string>{});
}

// An archive published by custodex-batch create whose disc folders are each in a drive of its own.
struct madeArchive {
  tempDir Folder;
  std::string Suffix;  // of its package files

  // Disc of a set; set 0 is the one disc of another archive.
  fs::path drive(int set, int disc) const {
    return Folder.path() / "mechaniky" / ("sada" + std::to_string(set) + "-disk" + std::to_string(disc));
  }
};

class BatchRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tempDir::make({}, "custodex-roundtrip-test-");
    ASSERT_TRUE(made.has_value()) << made.error().message();
    scratch_ = std::move(*made);
  }

  static void TearDownTestSuite() {
    archives_.clear();
    legacy_.reset();
  }

  // A new empty target folder for one restore.
  fs::path target(const std::string& name) const {
    const fs::path folder = scratch_.path() / name;
    fs::create_directories(folder);
    return folder;
  }

  // The archive of selection() in this mode, made unless an earlier test made it, with its other
  // archive: archives_[mode] holds both, the other archive's disc as drive(0, 1).
  static void prepareArchive(bool isPrivate) {
    if (archives_.contains(isPrivate)) return;
    auto folder = tempDir::make({}, "custodex-roundtrip-archive-");
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    madeArchive made{.Folder = std::move(*folder), .Suffix = isPrivate ? ".tar.age" : ".tar"};
    const fs::path root = made.Folder.path();
    writeSelection(root / "zdroje", selection());
    const fs::path published = createArchive(root, {"Dokumenty", "Zmluvy"}, isPrivate, {"--sets", "2"});
    ASSERT_FALSE(published.empty());
    for (const fs::path& set : {published, published / "sada02"}) {
      SCOPED_TRACE(set);
      ASSERT_EQ(namesIn(set / "disk01" / "ARCHIV"),
                (std::set<std::string>{"archive-000000001" + made.Suffix, "archive-000000002" + made.Suffix}));
      ASSERT_EQ(namesIn(set / "disk02" / "ARCHIV"), std::set<std::string>{"archive-000000003" + made.Suffix});
      ASSERT_EQ(namesIn(set / "disk03" / "ARCHIV"),
                (std::set<std::string>{"archive-000000004" + made.Suffix, "archive-000000005" + made.Suffix}));
    }
    // The published folder stays its maker's own on their disk; what is in its disc folders is open
    // to every reader, as the burned discs must be.
    EXPECT_EQ(testing::modeOf(published), 0700u);
    EXPECT_EQ(testing::modeOf(published / "sada02"), 0755u);
    for (int set = 1; set <= 2; ++set)
      for (int disc = 1; disc <= 3; ++disc)
        EXPECT_EQ(notOpenToAll((set == 1 ? published : published / "sada02") / ("disk0" + std::to_string(disc))),
                  (std::map<std::string, int>{}));
    for (int set = 1; set <= 2; ++set)
      for (int disc = 1; disc <= 3; ++disc)
        insertDisc((set == 1 ? published : published / "sada02") / ("disk0" + std::to_string(disc)),
                   made.drive(set, disc));

    const fs::path other = root / "iny";
    writeSelection(other / "zdroje", {{"Iný/list.txt", "", "iný archív\n"}});
    const fs::path otherPublished = createArchive(other, {"Iný"}, false, {});
    ASSERT_FALSE(otherPublished.empty());
    insertDisc(otherPublished / "disk01", made.drive(0, 1));
    archives_.emplace(isPrivate, std::move(made));
  }

  static const madeArchive& archive(bool isPrivate) { return archives_.at(isPrivate); }

  // custodex-batch create over root/zdroje/<source>... into root/vystup with small packages and
  // discs; returns the published folder it printed, or nothing after a failure.
  static fs::path createArchive(const fs::path& root, const std::vector<std::string>& sources, bool isPrivate,
                                const std::vector<std::string>& more) {
    fs::create_directories(root / "vystup");
    std::vector<std::string> args = {
        "create",          "--out",   (root / "vystup").string(), "--medium", "dvd",
        "--package-limit", "1000000", "--test-capacity",          "2500000",  "--approve-names"};
    if (isPrivate) args.push_back("--private");
    args.insert(args.end(), more.begin(), more.end());
    for (const std::string& source : sources) args.push_back((root / "zdroje" / source).string());
    const testing::ProcessResult run =
        runBatch({"CUSTODEX_PROGRAM_DIR=" + writeDistribution(root / "distribucia").string()}, args, input(isPrivate));
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status != 0 || run.out.empty() || run.out.back() != '\n') return {};
    return run.out.substr(0, run.out.size() - 1);
  }

  // An older single archive: GNU tar of the legacy selection and its manifest, encrypted by
  // `age -p`, with the side file that sha256sum writes.
  static void prepareLegacy() {
    if (legacy_) return;
    auto folder = tempDir::make({}, "custodex-roundtrip-legacy-");
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    const fs::path root = folder->path();
    writeSelection(root / "zdroj", legacySelection());
    writeFile(root / "zdroj/.custodex/manifest.json", legacyManifest(legacySelection()));
    const fs::path archiveFile = root / u8"záloha 2019.tar.age";
    const testing::ProcessResult encrypted = testing::runWithAgePrompts(
        {"sh", "-c", "tar -C \"$1\" -cf - . | age -p -o \"$2\"", "sh", (root / "zdroj").string(), archiveFile.string()},
        kPassphrase);
    ASSERT_EQ(encrypted.status, 0) << encrypted.out << encrypted.err;
    const testing::ProcessResult summed =
        testing::runProcess("sh", {"-c", "cd \"$1\" && sha256sum -- \"$2\" > \"$2.sha256\"", "sh", root.string(),
                                   archiveFile.filename().string()});
    ASSERT_EQ(summed.status, 0) << summed.err;
    legacy_ = std::move(*folder);
  }

  static fs::path legacyArchive() { return legacy_->path() / u8"záloha 2019.tar.age"; }

  static std::string input(bool isPrivate) { return isPrivate ? std::string(kPassphrase) + "\n" : std::string(); }

  // custodex-batch restore from a disc of set 1, offered the drives in this order.
  testing::ProcessResult restore(const madeArchive& made, int locationDisc,
                                 const std::vector<std::pair<int, int>>& offered, const fs::path& into,
                                 const std::string& input, bool skipMissing = false) const {
    std::vector<std::string> args = {"restore", made.drive(1, locationDisc).string(), into.string()};
    for (const auto& [set, disc] : offered) {
      args.push_back("--disc");
      args.push_back(made.drive(set, disc).string());
    }
    if (skipMissing) args.push_back("--skip-missing");
    return runBatch({}, args, input);
  }

  static restoreOutcome complete() {
    return {.Status = 0,
            .Prefix = kCompletePrefix,
            .Report = sprintf("Obnovené súbory: %d\nNeobnovené súbory: 0\n", kSelectionFiles),
            .Tree = archivedTree(selection())};
  }

  static inline std::map<bool, madeArchive> archives_;
  static inline std::optional<tempDir> legacy_;
  tempDir scratch_;
};

// One way of offering the discs: the disc of set 1 named as the location, then the drives (set,
// disc) in the order the user inserts them.
struct discOrder {
  std::string Name;
  int Location = 1;
  std::vector<std::pair<int, int>> Offered;
};

TEST_F(BatchRoundTrip, StandardArchiveRestoresFromTheDiscsOfferedInTurn) {
  ASSERT_NO_FATAL_FAILURE(prepareArchive(false));
  const std::vector<discOrder> orders = {
      {"set 1 in order", 1, {{1, 2}, {1, 3}}},
      // Disc 3 comes when package 3 is asked for: it is kept and serves packages 4 and 5 later. A
      // disc of another archive is turned away, and the second set's disc 2 stands in for the first's.
      {"set 2 standing in, a wrong disc and a disc of another archive", 1, {{2, 3}, {0, 1}, {2, 2}}},
      {"the manifest of the last disc", 3, {{1, 1}, {2, 2}}},
  };
  for (const discOrder& order : orders) {
    SCOPED_TRACE(order.Name);
    const fs::path into = target(order.Name);
    expectPublished(restore(archive(false), order.Location, order.Offered, into, ""), into, complete());
  }
}

TEST_F(BatchRoundTrip, PrivateArchiveRestoresWithItsPassphrase) {
  ASSERT_NO_FATAL_FAILURE(prepareArchive(true));
  const fs::path into = target("obnova");
  expectPublished(restore(archive(true), 1, {{2, 2}, {1, 3}}, into, input(true)), into, complete());
}

TEST_F(BatchRoundTrip, MissingDiscIsSkippedOnRequestOrEndsTheRestore) {
  ASSERT_NO_FATAL_FAILURE(prepareArchive(false));
  // Disc 2 never comes: it holds the middle part of the large file and nothing else.
  const fs::path skipped = target("preskocene");
  treeListing withoutLargeFile = archivedTree(selection());
  withoutLargeFile.erase(std::string(kLargeFile));
  expectPublished(restore(archive(false), 1, {{1, 3}}, skipped, "", true), skipped,
                  {.Status = 3,
                   .Prefix = kPartialPrefix,
                   .Report = sprintf("Obnovené súbory: %d\nNeobnovené súbory: 1\n"
                                     "Problém balíka 3 na disku 2: Balík nie je dostupný\n",
                                     kSelectionFiles - 1),
                   .Tree = withoutLargeFile});

  const fs::path ended = target("ukoncene");
  const testing::ProcessResult run = restore(archive(false), 1, {{1, 3}}, ended, "");
  expectNothingLeft(run, ended, "Chýba balík archive-000000003.tar\n");
  EXPECT_TRUE(run.err.ends_with("\nChýba balík archive-000000003.tar\n")) << run.err;
}

TEST_F(BatchRoundTrip, SingleArchiveOfGnuTarAndAgeRestoresWithItsSideFile) {
  ASSERT_NO_FATAL_FAILURE(prepareLegacy());
  const fs::path into = target("obnova");
  const testing::ProcessResult run =
      runBatch({}, {"restore-single", legacyArchive().string(), into.string()}, std::string(kPassphrase) + "\n");
  expectPublished(run, into,
                  {.Status = 0,
                   .Prefix = kCompletePrefix,
                   .Report = "Obnovené súbory: 3\nOverené podľa manifestu: 3\nKontrolný súčet archívu: súhlasí\n",
                   .Tree = archivedTree(legacySelection())});
}

// An older single archive made by hand: a pax sparse file (the map at the start of its data) of
// `realSize` bytes whose stored segments are `segments`, after `before`.
std::string sparseArchive(const std::vector<readertest::tarItem>& before, const std::string& name,
                          std::int64_t realSize, const std::vector<std::pair<std::int64_t, std::string>>& segments,
                          const std::vector<readertest::tarItem>& after = {}) {
  std::string map = std::to_string(segments.size()) + "\n", stored;
  for (const auto& [offset, data] : segments) {
    map += std::to_string(offset) + "\n" + std::to_string(data.size()) + "\n";
    stored += data;
  }
  map.resize((map.size() + 511) / 512 * 512, '\0');
  std::vector<readertest::tarItem> items = before;
  items.push_back(readertest::paxItem({{"GNU.sparse.major", "1"},
                                       {"GNU.sparse.minor", "0"},
                                       {"GNU.sparse.name", name},
                                       {"GNU.sparse.realsize", std::to_string(realSize)}}));
  items.push_back(readertest::rawItem("GNUSparseFile.0/riedky", '0', map + stored));
  items.insert(items.end(), after.begin(), after.end());
  return readertest::encryptCheaply(readertest::tarStream(items), kPassphrase);
}

// The SHA-256 of a file of zeros with the segments in it, hashed a block at a time.
std::string sparseDigest(std::int64_t realSize, const std::vector<std::pair<std::int64_t, std::string>>& segments) {
  crypto::Sha256 sha;
  const Bytes block(1 << 20);
  std::int64_t at = 0;
  const auto zerosUpTo = [&](std::int64_t end) {
    for (std::int64_t n = 0; at < end; at += n) {
      n = std::min<std::int64_t>(end - at, static_cast<std::int64_t>(block.size()));
      sha.update(ByteView(block).first(static_cast<std::size_t>(n)));
    }
  };
  for (const auto& [offset, data] : segments) {
    zerosUpTo(offset);
    sha.update(asBytes(data));
    at += static_cast<std::int64_t>(data.size());
  }
  zerosUpTo(realSize);
  return hexEncode(sha.finish());
}

// Older single archives as the disc tester made them by hand: a folder whose size field claims
// data, a sparse file of 1 GiB from an archive of a few kilobytes, and one that declares a petabyte.
// Every file is restored (the sparse one with its holes kept and its digest proven by the manifest)
// or the archive is refused before the target fills; never an exit 0 with a file left out.
TEST_F(BatchRoundTrip, CraftedSingleArchivesRestoreEveryFileOrNothing) {
  const std::string data = contentOf(700, 7);
  const std::int64_t gib = std::int64_t{1} << 30;
  const std::vector<std::pair<std::int64_t, std::string>> segments = {
      {0, "začiatok"}, {gib / 2, data}, {gib - 6, "koniec"}};
  const std::string manifest =
      "{\"format\":\"CUSTODEX\",\"version\":1,\"files\":[{\"path\":\"riedky.bin\",\"size\":" + std::to_string(gib) +
      ",\"sha256\":\"" + sparseDigest(gib, segments) + "\"}],\"directories\":[]}";
  const fs::path archives = target("archívy");
  const auto write = [&](const std::string& name, const std::string& bytes) {
    writeFile(archives / name, bytes);
    return archives / name;
  };
  const fs::path folderWithSize =
      write("priečinok.tar.age",
            readertest::encryptCheaply(readertest::tarStream({readertest::sizedItem("Dokumenty", '5', 1536, ""),
                                                              readertest::fileItem("Dokumenty/a.txt", data),
                                                              readertest::fileItem("b.txt", "beta\n")}),
                                       kPassphrase));
  const fs::path sparse = write(
      "riedky.tar.age",
      sparseArchive({}, "riedky.bin", gib, segments, {readertest::fileItem(".custodex/manifest.json", manifest)}));
  const fs::path petabyte =
      write("obrovský.tar.age", sparseArchive({readertest::fileItem("a.txt", data)}, "obrovský.bin",
                                              std::int64_t{1} << 50, {{(std::int64_t{1} << 50) - 6, "koniec"}}));
  ASSERT_LT(fs::file_size(sparse), 10'000u);

  {
    SCOPED_TRACE("a folder whose size field claims data");
    const fs::path into = target("priečinok");
    expectPublished(
        runBatch({}, {"restore-single", folderWithSize.string(), into.string()}, input(true)), into,
        {.Status = 0,
         .Prefix = kCompletePrefix,
         .Report = "Obnovené súbory: 2\nOverené podľa manifestu: 0\nKontrolný súčet archívu: nebol priložený\n",
         .Tree = {
             {"Dokumenty", std::string(kFolder)}, {"Dokumenty/a.txt", fileNote(data)}, {"b.txt", fileNote("beta\n")}}});
  }
  {
    SCOPED_TRACE("a sparse file of 1 GiB");
    const fs::path into = target("riedky");
    const testing::ProcessResult run = runBatch({}, {"restore-single", sparse.string(), into.string()}, input(true));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Obnovené súbory: 1\nOverené podľa manifestu: 1\n")) << run.out;
    const std::set<std::string> names = namesIn(into);
    ASSERT_EQ(names.size(), 1u);
    const fs::path file = into / *names.begin() / "riedky.bin";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, gib);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were written out";
    std::ifstream in(file, std::ios::binary);
    for (const auto& [offset, bytes] : segments) {
      std::string got(bytes.size(), '\0');
      in.seekg(offset);
      in.read(got.data(), std::streamsize(got.size()));
      EXPECT_TRUE(got == bytes) << "at " << offset;
    }
  }
  {
    SCOPED_TRACE("a sparse file of a petabyte");
    const fs::path into = target("obrovský");
    expectNothingLeft(runBatch({}, {"restore-single", petabyte.string(), into.string()}, input(true)), into,
                      "Obnova zlyhala: Súbor \"obrovský.bin\" má 1125.90 TB (1125899906842624 bajtov), ale na "
                      "cieľovom disku zostáva voľných len ");
  }
}

// A wrong password, an empty first line and closed input: the empty ones are refused before any
// package is tried, as the unlock form refuses them.
TEST_F(BatchRoundTrip, WrongOrEmptyPasswordEndsTheRestoreAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(prepareArchive(true));
  ASSERT_NO_FATAL_FAILURE(prepareLegacy());
  const struct {
    std::string Name;
    std::string Input;
    std::string_view Message;
  } cases[] = {
      {"wrong", "Heslo k archívu 2025\n", kWrongPasswordText},
      {"empty line", "\n", "Zadajte heslo\n"},
      {"closed input", "", "Zadajte heslo\n"},
  };
  for (const auto& c : cases) {
    {
      SCOPED_TRACE("archive of discs, " + c.Name);
      const fs::path into = target("obnova " + c.Name);
      expectNothingLeft(restore(archive(true), 1, {{1, 2}, {1, 3}}, into, c.Input), into, c.Message);
    }
    {
      SCOPED_TRACE("single archive, " + c.Name);
      const fs::path into = target("obnova jedneho " + c.Name);
      const testing::ProcessResult run =
          runBatch({}, {"restore-single", legacyArchive().string(), into.string()}, c.Input);
      expectNothingLeft(run, into, c.Message);
    }
  }
}

}  // namespace
}  // namespace custodex
