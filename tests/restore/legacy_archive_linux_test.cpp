// What an older single archive may hold and what it must not: its manifest in every malformed shape,
// entries that try to leave the target or collide, the reserved folder, and the final proof of the
// work folder against the manifest. Archives are made by GNU tar or Python's tarfile and encrypted at a
// cheap work factor, so that each case costs milliseconds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/format.hpp"
#include "names/path_registry.hpp"
#include "platform/dir.hpp"
#include "restore/legacy_manifest.hpp"
#include "restore/legacy_manifest_check.hpp"
#include "restore/single_restore.hpp"
#include "restore/single_restore_linux_testkit.hpp"

namespace custodex {
namespace {

using namespace singletest;

// Folds both outcomes into one text, so that a single EXPECT_EQ covers them: a refusal gives its
// message, and an archive accepted against expectation shows as "<success>" in the failure output.
// The value is never looked at, so T may be any result type.
template <class T>
std::string outcomeText(const Result<T>& r) {
  return r ? std::string("<success>") : r.error().message();
}

// One scratch folder per archive: the archive, its plain TAR and the target beside each other.
class legacyArchive {
 public:
  // The target starts as an existing, empty folder, so whatever a test finds in it afterwards was
  // left by the restore.
  legacyArchive() { fs::create_directory(target()); }

  fs::path root() const { return dir_.path(); }
  // The accents here and in the two names below carry non-ASCII text through the paths handed to
  // the restore. The u8 prefix fixes their bytes as UTF-8.
  fs::path target() const { return root() / u8"cieľ"; }
  fs::path archive() const { return root() / u8"archív.tar.age"; }
  fs::path plainTar() const { return root() / u8"archív.tar"; }

  // GNU tar over a folder that holds these items.
  void fromTree(const tree& items) {
    // The source stands beside the target, not in it, so it cannot disturb the check that a
    // refused archive leaves the target empty.
    makeTree(root() / "zdroj", items);
    gnuTar(root() / "zdroj", plainTar(), true);
    encrypt();
  }
  // Describes entries one by one instead of packing a folder, so an archive can hold what no
  // folder on disk could: the same name twice, an absolute path, or a name with ".." in it.
  void fromEntries(const std::vector<pyEntry>& entries) {
    pythonTar(plainTar(), entries);
    encrypt();
  }
  // Encrypts the plain TAR already written.
  void encrypt() { encryptCheaply(plainTar(), archive()); }

  // Reads the file that encrypt() wrote, so one of the methods above must have run first. On
  // success, Output in the result names the folder that holds the restored tree.
  Result<restoreResult> restore() const {
    return restoreWithVerification(Context(), archive(), target(), kPassphrase, {});
  }

 private:
  // Member initialisers run before the constructor body, so the scratch folder already stands when
  // target() is created in it. Each object has a folder of its own, and cases cannot see each
  // other's output.
  tempDir dir_ = scratch();
};

// The lengths matter: kA is 5 bytes and kB is 10, and the manifests below state these sizes as
// plain numbers. Changing either text means changing kFiles and the cases that write their own
// file list.
const std::string kA = "alfa\n";
const std::string kB = "beta beta\n";

// Maps a path to its content, with "<folder>" marking a folder. Docs/Prázdny holds nothing, so no
// file path implies it and only an entry of its own can bring it back.
const tree kManifestSource = {{"a.txt", kA}, {"Docs", "<folder>"}, {"Docs/b.txt", kB}, {"Docs/Prázdny", "<folder>"}};

// The manifest text with DA and DB standing for the digests of the two files.
std::string withDigests(std::string text) {
  // The search restarts at the beginning after each replacement. It still ends, because a digest
  // is lower-case hex and can never contain the upper-case mark again. A path with DA or DB in it
  // would be rewritten too, so test names must avoid both.
  for (const auto& [mark, digest] : {std::pair{"DA", digestOf(kA)}, std::pair{"DB", digestOf(kB)}})
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, 2, digest);
  return text;
}

// The list that agrees with kManifestSource. Cases that need a different entry write the whole
// list again instead of editing this one.
const std::string kFiles = R"([{"path":"a.txt","size":5,"sha256":"DA"},{"path":"Docs/b.txt","size":10,"sha256":"DB"}])";
const std::string kDirs = R"(["Docs","Docs/Prázdny"])";
// Built from the two strings above while the program starts. Within one source file such constants
// are initialised from top to bottom, so kFiles and kDirs must stay above it.
const std::string kValid = R"({"format":"CUSTODEX","version":1,"files":)" + kFiles + R"(,"directories":)" + kDirs + "}";

// Pastes both texts in unchecked, which the cases rely on: "null" can take the place of a list,
// and kDirs followed by ,"note":"x" adds one more member after the directories.
std::string manifestWith(std::string_view files, std::string_view dirs) {
  return R"({"format":"CUSTODEX","version":1,"files":)" + std::string(files) + R"(,"directories":)" +
         std::string(dirs) + "}";
}

struct manifestCase {
  std::string Label;
  std::string Text;     // DA and DB stand for the digests
  std::string Message;  // empty: the restore succeeds and every file is verified
};

// Sends each manifest through the whole path: packed by GNU tar with the real files, encrypted,
// then restored. The messages are therefore compared as the caller of the restore sees them, not
// as the decoder returns them.
void runManifestCases(const std::vector<manifestCase>& cases) {
  for (const manifestCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new archive and target for each case, so the check for an empty target is not upset by an
    // earlier success.
    legacyArchive a;
    tree items = kManifestSource;
    // Only the copy gains the manifest. kManifestSource stays without it and serves below as the
    // expected output.
    items[".custodex/manifest.json"] = withDigests(c.Text);
    a.fromTree(items);
    const Result<restoreResult> result = a.restore();
    if (c.Message.empty()) {
      // A fatal assertion returns from this helper, so an unexpected refusal also skips the cases
      // after it. Without that, the lines below would read a result that has no value.
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_TRUE(result->Manifest);
      EXPECT_EQ(result->Files, 2);
      EXPECT_EQ(result->Verified, 2);
      // The expected listing has no .custodex, so this also proves that the reserved folder is
      // used for checking but not handed over as restored content.
      EXPECT_EQ(treeOf(result->Output), listingOf(kManifestSource));
    } else {
      EXPECT_EQ(outcomeText(result), c.Message);
      // A refusal must leave neither finished output nor a half-filled work folder behind.
      EXPECT_TRUE(namesIn(a.target()).empty());
    }
  }
}

// Two prefixes in one: the first half stands before the refusals of a restore throughout this
// file, the second half marks a manifest that could not be decoded. Manifests that decode but
// disagree with the tree get the first half alone.
constexpr std::string_view kDecodeFailed = "Obnova zlyhala: Chybný manifest: ";
// One message for several shapes: a wrong format or version, a missing or null list, and a
// manifest that is just null.
constexpr std::string_view kNotSupported = "nepodporovaný formát, verzia alebo chýbajúce zoznamy";

std::string decodeFailure(std::string_view message) { return std::string(kDecodeFailed) + std::string(message); }

// The files in the archive are right in each case, so only the text of the manifest decides. The
// first two cases must pass: order of members, indentation and trailing newlines carry no meaning,
// while "{}" after the closing brace is refused as further data. Member names are matched with
// their letter case, so "Format" is an unknown field and not a missing one. A null size is
// reported by its field name, whereas a null file entry gets the same general message as one
// without sha256.
TEST(LegacyManifest, EachMalformedShapeFailsWithItsOwnMessage) {
  runManifestCases({
      {"compact", kValid, ""},
      {"indented, members in another order",
       "\n{\n  \"directories\": " + kDirs + ",\n  \"files\": " + kFiles +
           ",\n  \"version\": 1,\n  \"format\": \"CUSTODEX\"\n}\n\n",
       ""},
      {"Format for format",
       R"({"Format":"CUSTODEX","version":1,"files":)" + kFiles + R"(,"directories":)" + kDirs + "}",
       decodeFailure("Neznáme pole metadát \"Format\"")},
      {"extra member", manifestWith(kFiles, kDirs + R"(,"note":"x")"), decodeFailure("Neznáme pole metadát \"note\"")},
      {"extra member of a file",
       manifestWith(
           R"([{"path":"a.txt","size":5,"sha256":"DA","mode":420},{"path":"Docs/b.txt","size":10,"sha256":"DB"}])",
           kDirs),
       decodeFailure("Neznáme pole metadát \"mode\"")},
      {"version 2", R"({"format":"CUSTODEX","version":2,"files":)" + kFiles + R"(,"directories":)" + kDirs + "}",
       decodeFailure(kNotSupported)},
      {"another format", R"({"format":"custodex","version":1,"files":)" + kFiles + R"(,"directories":)" + kDirs + "}",
       decodeFailure(kNotSupported)},
      {"no version", R"({"format":"CUSTODEX","files":)" + kFiles + R"(,"directories":)" + kDirs + "}",
       decodeFailure(kNotSupported)},
      {"directories null", manifestWith(kFiles, "null"), decodeFailure(kNotSupported)},
      {"no files", R"({"format":"CUSTODEX","version":1,"directories":)" + kDirs + "}", decodeFailure(kNotSupported)},
      {"null", "null", decodeFailure(kNotSupported)},
      {"a file without sha256",
       manifestWith(R"([{"path":"a.txt","size":5},{"path":"Docs/b.txt","size":10,"sha256":"DB"}])", kDirs),
       decodeFailure("neplatné polia manifestu")},
      {"a file null", manifestWith(R"([null,{"path":"Docs/b.txt","size":10,"sha256":"DB"}])", kDirs),
       decodeFailure("neplatné polia manifestu")},
      {"a size null",
       manifestWith(R"([{"path":"a.txt","size":null,"sha256":"DA"},{"path":"Docs/b.txt","size":10,"sha256":"DB"}])",
                    kDirs),
       decodeFailure("chýbajúce pole manifestu \"size\"")},
      {"version as text",
       R"({"format":"CUSTODEX","version":"1","files":)" + kFiles + R"(,"directories":)" + kDirs + "}",
       decodeFailure("Nesprávny typ poľa metadát \"version\": očakáva sa celé číslo")},
      {"a list", "[" + kValid + "]", decodeFailure("Nesprávny typ metadát: očakáva sa objekt")},
      {"not UTF-8",
       manifestWith(kFiles,
                    "[\"Docs\",\"Docs/Pr\xE1"
                    "zdny\"]"),
       decodeFailure("manifest nie je platný UTF-8")},
      {"a key twice",
       R"({"format":"CUSTODEX","format":"CUSTODEX","version":1,"files":)" + kFiles + R"(,"directories":)" + kDirs + "}",
       decodeFailure("duplicitný kľúč JSON")},
      {"cut short", kValid.substr(0, kValid.size() - 1), decodeFailure("Neočakávaný koniec údajov JSON")},
      {"data after it", kValid + "\n{}", decodeFailure("ďalšie údaje za manifestom")},
  });
}

// These manifests are well-formed JSON with the right members; what fails is a rule on a value or
// the comparison with the extracted tree. Nearly right lists matter as much as wrong ones: a
// folder must be listed even when a listed subfolder already implies it.
TEST(LegacyManifest, TheExtractedTreeMustBeExactlyWhatItLists) {
  // "alfa!" is five bytes long, like kA. The size therefore agrees and the digest has a valid
  // shape, which leaves the comparison of the hashes as the check that must fail.
  const std::string otherDigest = digestOf("alfa!");
  // The correct digest in the wrong letter case. It is refused as a faulty entry, not as a
  // mismatch, so digests are not compared without regard to case.
  std::string upperDigest = digestOf(kA);
  std::transform(upperDigest.begin(), upperDigest.end(), upperDigest.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  // Stays correct throughout, so in the cases built with filesWithA the entry for a.txt is the
  // only thing that differs.
  const std::string fileB = R"({"path":"Docs/b.txt","size":10,"sha256":"DB"})";
  auto filesWithA = [&](std::string_view a) { return "[" + std::string(a) + "," + fileB + "]"; };
  // The message shows which check answers first. Listing c.txt as well makes three files against
  // two extracted, and the reply is about the list, not about c.txt. Listing a.txt twice gives two
  // files, as many as the tree holds, so a count alone would pass it and the name conflict has to
  // catch it.
  runManifestCases({
      {"another digest",
       manifestWith(filesWithA(R"({"path":"a.txt","size":5,"sha256":")" + otherDigest + "\"}"), kDirs),
       "Obnova zlyhala: SHA-256 obnoveného súboru nesúhlasí s manifestom: \"a.txt\""},
      {"upper-case digest",
       manifestWith(filesWithA(R"({"path":"a.txt","size":5,"sha256":")" + upperDigest + "\"}"), kDirs),
       "Obnova zlyhala: Chybný manifest pre \"a.txt\""},
      {"negative size", manifestWith(filesWithA(R"({"path":"a.txt","size":-5,"sha256":"DA"})"), kDirs),
       "Obnova zlyhala: Chybný manifest pre \"a.txt\""},
      {"another size", manifestWith(filesWithA(R"({"path":"a.txt","size":6,"sha256":"DA"})"), kDirs),
       "Obnova zlyhala: Manifest: chýbajúci súbor alebo nezhoda veľkosti \"a.txt\""},
      {"another letter case", manifestWith(filesWithA(R"({"path":"A.txt","size":5,"sha256":"DA"})"), kDirs),
       "Obnova zlyhala: Manifest: chýbajúci súbor alebo nezhoda veľkosti \"A.txt\""},
      {"a file missing", manifestWith("[" + fileB + "]", kDirs),
       "Obnova zlyhala: Manifest nesúhlasí: neúplný alebo nadbytočný zoznam súborov"},
      {"a file too many",
       manifestWith(
           R"([{"path":"a.txt","size":5,"sha256":"DA"},{"path":"c.txt","size":5,"sha256":"DA"},)" + fileB + "]", kDirs),
       "Obnova zlyhala: Manifest nesúhlasí: neúplný alebo nadbytočný zoznam súborov"},
      {"a file twice",
       manifestWith(R"([{"path":"a.txt","size":5,"sha256":"DA"},{"path":"a.txt","size":5,"sha256":"DA"}])", kDirs),
       "Obnova zlyhala: Konflikt názvov \"a.txt\" a \"a.txt\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)"},
      {"a parent folder only implied", manifestWith(kFiles, R"(["Docs/Prázdny"])"),
       "Obnova zlyhala: Manifest: chýbajúci priečinok \"Docs\""},
      {"an empty folder missing", manifestWith(kFiles, R"(["Docs"])"),
       "Obnova zlyhala: Manifest nesúhlasí so zoznamom priečinkov"},
      {"a folder too many", manifestWith(kFiles, R"(["Docs","Docs/Prázdny","Iné"])"),
       "Obnova zlyhala: Manifest nesúhlasí so zoznamom priečinkov"},
      {"a folder in another letter case", manifestWith(kFiles, R"(["Docs","Docs/prázdny"])"),
       "Obnova zlyhala: Manifest: nezhoda položky \"Docs/prázdny\""},
      {"a file listed as a folder", manifestWith(kFiles, R"(["Docs","Docs/Prázdny","a.txt"])"),
       "Obnova zlyhala: Konflikt názvov \"a.txt\" a \"a.txt\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)"},
      {"a path leaving the folder", manifestWith(kFiles, R"(["Docs","Docs/Prázdny","../a"])"),
       "Obnova zlyhala: Nepodporovaný názov \"../a\": nebezpečná časť cesty"},
      {"the reserved folder listed", manifestWith(kFiles, R"(["Docs","Docs/Prázdny",".custodex"])"),
       "Obnova zlyhala: Nepodporovaný názov \".custodex\": priečinok .custodex je rezervovaný pre formát"},
  });
}

struct entryCase {
  std::string Label;
  // Each entry gives a type letter, a name, and then its content or link target. The order counts:
  // a link that a later file passes through must come first.
  std::vector<pyEntry> Entries;
  std::string Message;
};

TEST(LegacyArchive, EntriesThatCouldLeaveTheFolderOrCollideAreRefused) {
  // Said of a path that is not in its simplest relative form. "a/../../mimo.txt" shortens to
  // "../mimo.txt" and gets this message; "../mimo.txt" cannot be shortened and is refused by the
  // rule on dangerous parts instead.
  const std::string notNormal = ": cesta musí byť relatívna a bez prázdnych častí, . alebo ..";
  // Names that differ only in letter case collide even though Linux would keep both. For
  // Foto/a.jpg and foto/b.jpg the conflict named is that of the two implied folders, since the
  // file names themselves differ.
  const std::string conflict = " (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)";
  // The messages quote names with escapes, so the single backslash in "..\mimo.txt" appears
  // doubled. Refusals about the reserved folder show the entry as it was stored, with its leading
  // "./" and trailing "/". The manifest in the last case is given 67108865 bytes, which is 64 *
  // 1048576 + 1, one byte over the limit.
  const std::vector<entryCase> cases = {
      {"symbolic link",
       {{'f', "a.txt", kA}, {'s', "odkaz", "/etc"}},
       "Obnova zlyhala: Nepodporovaná položka v archíve: \"odkaz\""},
      {"symbolic link, then a file through it",
       {{'s', "odkaz", ".."}, {'f', "odkaz/mimo.txt", kA}},
       "Obnova zlyhala: Nepodporovaná položka v archíve: \"odkaz\""},
      {"hard link",
       {{'f', "a.txt", kA}, {'h', "tvrdý", "a.txt"}},
       "Obnova zlyhala: Nepodporovaná položka v archíve: \"tvrdý\""},
      {"named pipe", {{'p', "rúra", ""}}, "Obnova zlyhala: Nepodporovaná položka v archíve: \"rúra\""},
      {"parent folder",
       {{'f', "../mimo.txt", kA}},
       "Obnova zlyhala: Nepodporovaný názov \"../mimo.txt\": nebezpečná časť cesty"},
      {"parent folder inside",
       {{'f', "a/../../mimo.txt", kA}},
       "Obnova zlyhala: Nepodporovaný názov \"a/../../mimo.txt\"" + notNormal},
      {"absolute path",
       {{'f', "/tmp/custodex-mimo.txt", kA}},
       "Obnova zlyhala: Nepodporovaný názov \"/tmp/custodex-mimo.txt\"" + notNormal},
      {"backslash",
       {{'f', "..\\mimo.txt", kA}},
       "Obnova zlyhala: Nepodporovaný názov \"..\\\\mimo.txt\": názov obsahuje znak nepodporovaný vo Windows"},
      {"letter case of a folder",
       {{'f', "Foto/a.jpg", kA}, {'f', "foto/b.jpg", kB}},
       "Obnova zlyhala: Konflikt názvov \"Foto\" a \"foto\"" + conflict},
      {"the same file twice",
       {{'f', "a.txt", kA}, {'f', "a.txt", kB}},
       "Obnova zlyhala: Konflikt názvov \"a.txt\" a \"a.txt\"" + conflict},
      {"a folder where a file is",
       {{'f', "x", kA}, {'d', "x", ""}},
       "Obnova zlyhala: Konflikt názvov \"x\" a \"x\"" + conflict},
      {"reserved folder without manifest",
       {{'d', ".custodex", ""}, {'f', "a.txt", kA}},
       "Obnova zlyhala: Rezervované miesto .custodex nemá manifest"},
      {"reserved folder in another letter case",
       {{'f', ".Custodex/manifest.json", kValid}},
       "Obnova zlyhala: Neplatná alebo duplicitná rezervovaná položka \".Custodex/manifest.json\""},
      {"reserved folder twice",
       {{'d', "./.custodex/", ""}, {'d', "./.custodex/", ""}},
       "Obnova zlyhala: Neplatná alebo duplicitná rezervovaná položka \"./.custodex/\""},
      {"manifest twice",
       {{'f', ".custodex/manifest.json", kValid}, {'f', ".custodex/manifest.json", kValid}},
       "Obnova zlyhala: Neplatná alebo duplicitná rezervovaná položka \".custodex/manifest.json\""},
      {"another file in the reserved folder",
       {{'f', ".custodex/poznámka.txt", kA}},
       "Obnova zlyhala: Neplatná alebo duplicitná rezervovaná položka \".custodex/poznámka.txt\""},
      {"reserved folder as a link",
       {{'s', ".custodex", "/etc"}},
       "Obnova zlyhala: Neplatná alebo duplicitná rezervovaná položka \".custodex\""},
      {"manifest over 64 MiB",
       {{'H', ".custodex/manifest.json", "67108865"}},
       "Obnova zlyhala: Manifest prekročil limit 64 MiB"},
  };
  // Entry i belongs to cases[i]. The vector builds all elements in place at its final size, so no
  // archive is moved after its scratch folder has been made.
  std::vector<legacyArchive> archives(cases.size());
  std::vector<std::pair<fs::path, std::vector<pyEntry>>> tars;
  for (std::size_t i = 0; i < cases.size(); ++i) tars.emplace_back(archives[i].plainTar(), cases[i].Entries);
  // One call writes all the plain TARs, and it must come before the loop, where encrypt() reads
  // them.
  pythonTars(tars);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const entryCase& c = cases[i];
    legacyArchive& a = archives[i];
    SCOPED_TRACE(c.Label);
    a.encrypt();
    EXPECT_EQ(outcomeText(a.restore()), c.Message);
    EXPECT_TRUE(namesIn(a.target()).empty());
    // Looks one level above the target as well, to catch a file that climbed out of it. Only the
    // two archive files and the target itself may stand there.
    EXPECT_EQ(namesIn(a.root()), (std::vector<std::string>{"archív.tar", "archív.tar.age", "cieľ"}));
  }
  // An absolute path would land outside all the scratch folders, where the listings above cannot
  // see it.
  EXPECT_FALSE(fs::exists("/tmp/custodex-mimo.txt"));
}

TEST(LegacyArchive, NamesAreTakenAsArchiversWriteThem) {
  legacyArchive a;
  // A leading "./", folders with and without their trailing "/", the archive's own root as "./" and
  // ".", and parent folders that only the files imply.
  a.fromEntries({{'d', "./", ""},
                 {'d', ".", ""},
                 {'d', "./A/", ""},
                 {'f', "./A/x.txt", kA},
                 {'f', "b.txt", kB},
                 {'d', "C", ""},
                 {'f', "hlboko/vnorený/súbor.txt", ""}});
  // Both entries for the archive's own root are passed over: they create nothing, and two of them
  // do not count as a duplicate.
  const Result<restoreResult> result = a.restore();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // Counts files only, the empty one included; the folders, written or implied, are left out.
  EXPECT_EQ(result->Files, 3);
  // An archive with no manifest and no reserved folder is still restored, and the flag tells the
  // caller that there was no list to check it against.
  EXPECT_FALSE(result->Manifest);
  const tree expected = {{"A", "<folder>"},
                         {"A/x.txt", kA},
                         {"b.txt", kB},
                         {"C", "<folder>"},
                         {"hlboko", "<folder>"},
                         {"hlboko/vnorený", "<folder>"},
                         {"hlboko/vnorený/súbor.txt", ""}};
  EXPECT_EQ(treeOf(result->Output), listingOf(expected));
  // Modes are fixed as well: 0700 for folders and 0600 for files. This covers hlboko and
  // hlboko/vnorený, which have no entry in the archive that could have given them a mode.
  for (const auto& [item, content] : expected)
    EXPECT_EQ(modeOf(fs::path(result->Output) / item), content == "<folder>" ? 0700u : 0600u) << item;
}

// The last proof walks the work folder itself: whatever else stands there, or is missing, or differs
// from what the extraction recorded, is caught. A restore cannot produce these folders, so they are
// made by hand.
TEST(LegacyManifestCheck, TheWorkFolderItselfIsComparedWithTheManifest) {
  // Built as a value, so no JSON is decoded here. It agrees exactly with the folder made below,
  // which leaves Change as the only source of a difference.
  const manifest listed{.Format = "CUSTODEX",
                        .Version = 1,
                        .Files = {{.Path = "a.txt", .Size = 5, .SHA256 = digestOf(kA)}},
                        .Directories = {"D"}};
  struct checkCase {
    std::string Label;
    // Runs after the folder is made and before the check, so it plays the part of something
    // touching the work folder after extraction.
    std::function<void(const fs::path&)> Change;
    std::string Message;
  };
  // Links are judged as links and not followed: both are reported as unexpected items, the one in
  // place of a.txt too. "beta\n" is five bytes like the original, so only the digest can tell it
  // apart, while kA with "!" has six and already fails on size.
  const std::vector<checkCase> cases = {
      {"as extracted", [](const fs::path&) {}, ""},
      {"a file more", [](const fs::path& w) { writeFile(w / u8"cudzí.txt", "x"); },
       "Manifest: neočakávaná obnovená položka \"cudzí.txt\""},
      {"a link more", [](const fs::path& w) { fs::create_symlink("a.txt", w / "D/odkaz"); },
       "Manifest: neočakávaná obnovená položka \"D/odkaz\""},
      {"the file as a link",
       [](const fs::path& w) {
         // The name must be free first, because creating a link does not replace an existing file.
         fs::remove(w / "a.txt");
         fs::create_symlink("D", w / "a.txt");
       },
       "Manifest: neočakávaná obnovená položka \"a.txt\""},
      {"the folder missing", [](const fs::path& w) { fs::remove(w / "D"); },
       "Manifest: obnovené súbory alebo priečinky nie sú úplné"},
      {"the file grown", [](const fs::path& w) { writeFile(w / "a.txt", kA + "!"); },
       "Obnovený súbor má inú veľkosť alebo typ: \"a.txt\""},
      {"the file changed", [](const fs::path& w) { writeFile(w / "a.txt", "beta\n"); },
       "SHA-256 obnoveného súboru nesúhlasí s manifestom: \"a.txt\""},
  };
  for (const checkCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Declared before the handle, so the handle is destroyed first and the folder is removed only
    // afterwards.
    const tempDir dir = scratch();
    makeTree(dir.path(), {{"a.txt", kA}, {"D", "<folder>"}});
    c.Change(dir.path());
    // Holds what an extraction would have recorded, where the second argument marks a folder. It
    // is the same in each case and knows nothing of what Change did on disk.
    pathRegistry extracted;
    ASSERT_TRUE(extracted.add("a.txt", false).has_value());
    ASSERT_TRUE(extracted.add("D", true).has_value());
    Result<dirHandle> handle = openDir(dir.path());
    ASSERT_TRUE(handle.has_value()) << handle.error().message();
    // The recorded size 5 matches the manifest, so records and manifest agree and a refusal can
    // come only from the folder on disk.
    const Result<> checked = verifyManifest(Context(), *handle, {{"a.txt", 5}}, extracted, {}, listed);
    // The expected texts lack the "Obnova zlyhala: " prefix because the check is called directly
    // here, without the restore that puts it in front.
    EXPECT_EQ(checked ? std::string("<success>") : checked.error().message(),
              c.Message.empty() ? "<success>" : c.Message);
  }

  // A cancelled check stops before it reads anything.
  const tempDir dir = scratch();
  // The same unchanged folder that passes as the first case above, so cancelling is the only
  // reason left for a failure.
  makeTree(dir.path(), {{"a.txt", kA}, {"D", "<folder>"}});
  pathRegistry extracted;
  ASSERT_TRUE(extracted.add("a.txt", false).has_value());
  ASSERT_TRUE(extracted.add("D", true).has_value());
  Result<dirHandle> handle = openDir(dir.path());
  ASSERT_TRUE(handle.has_value());
  Context cancelled;
  cancelled.cancel();
  const Result<> checked = verifyManifest(cancelled, *handle, {{"a.txt", 5}}, extracted, {}, listed);
  ASSERT_FALSE(checked.has_value());
  // Compares the kind of error and not its text, so that callers can tell a cancelled check from a
  // failed one.
  EXPECT_TRUE(is(checked.error(), errContextCanceled));
}

}  // namespace
}  // namespace custodex
