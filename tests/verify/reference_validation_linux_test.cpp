/*
 * Checks how a pre-write reference and the records on a disc are read, validated and found. Most
 * tests prepare real output in a scratch folder, change one thing in a record or file and compare
 * the exact message, so they pin the order of the rules as well as the rules. Expected digests and
 * rewritten JSON come from the sha256sum and python3 programs, which keeps them independent of the
 * code under test. Both programs must be installed where the tests run.
 */
#include "verify/reference_validation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "formats/json/strict.hpp"
#include "media/reference_testkit.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using namespace referencetest;

// The expected messages, compared in full. Several rules share one message, so a case proves only
// which group of rules refused the reference.
const std::string kInvalid = "Neplatná predzápisová referencia";
const std::string kManifestDigest = "Obsah manifestu v referencii nesúhlasí s jeho odtlačkom";
const std::string kMedia = "Referencia neobsahuje všetky médiá";
const std::string kIdentity = "Neplatná identifikácia média";
const std::string kLabel = "Neplatné označenie média";
const std::string kDuplicate = "Duplicitné médium referencie";
const std::string kEntry = "Neplatný záznam súboru referencie";
const std::string kRequired = "Referencia neobsahuje povinný súbor";
const std::string kManifestFile = "Nezhoda manifestu referencie";
const std::string kPackage = "Nezhoda balíka v referencii";
const std::string kUnassigned = "Referencia obsahuje nepriradený archívny balík";
const std::string kMetadataFile = "Neplatný typ alebo veľkosť súboru metadát";

// Covers both kinds of clash, equal paths and paths that differ only in case. The name met first
// in the list comes first.
std::string conflict(std::string_view a, std::string_view b) {
  return sprintf("Konflikt názvov %q a %q (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)", a, b);
}

std::string sha256sum(const fs::path& path) {
  const auto run = testing::runProcess("sha256sum", {path.string()});
  if (run.status != 0) throw std::runtime_error(run.err);
  // The tool prints the digest before the file name, so the first 64 characters are the whole
  // SHA-256 in hex.
  return run.out.substr(0, 64);
}

// Rewrites a JSON file with Python's own encoder: the same content in another layout.
void rewriteWithPython(const fs::path& from, const fs::path& to, std::string_view change = "") {
  // The change runs between loading and saving and works on the decoded reference r; an empty one
  // alters only the layout, through an indent of 4. The source is read in full before the target
  // is opened.
  const std::string script = std::string(
                                 "import json, sys\n"
                                 "r = json.load(open(sys.argv[1], encoding='utf-8'))\n") +
                             std::string(change) +
                             "\nopen(sys.argv[2], 'w', encoding='utf-8').write(json.dumps(r, indent=4, "
                             "ensure_ascii=False) + '\\n')\n";
  const auto run = testing::runProcess("python3", {"-c", script, from.string(), to.string()});
  // A mistake in a change statement ends the test here, so it cannot pass for a refusal by
  // loadReference.
  if (run.status != 0) throw std::runtime_error(run.err);
}

// Ids must run without a gap in list order. Any helper that adds or removes a record calls this,
// otherwise the case would be refused with kEntry instead of the message it is about.
void renumber(std::vector<referenceFile>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) files[i].ID = referenceFileID(i + 1);
}

// An unknown path removes nothing and raises no error; the case then fails because the untouched
// reference is accepted.
void dropFile(referenceMedium& medium, std::string_view path) {
  std::erase_if(medium.Files, [&](const referenceFile& f) { return f.Path == path; });
  renumber(medium.Files);
}

// Takes the record by value, so one found with fileAt on another medium is copied and stays there
// too. Sorting comes before numbering because ids follow the position.
void addFile(referenceMedium& medium, referenceFile file) {
  medium.Files.push_back(std::move(file));
  std::sort(medium.Files.begin(), medium.Files.end(),
            [](const referenceFile& a, const referenceFile& b) { return a.Path < b.Path; });
  renumber(medium.Files);
}

// Returns a reference into the medium's list, so it must not be kept across dropFile or addFile,
// which move the records. A path that is not there throws, which stops a misspelt case from
// changing nothing.
referenceFile& fileAt(referenceMedium& medium, std::string_view path) {
  const auto it =
      std::find_if(medium.Files.begin(), medium.Files.end(), [&](const referenceFile& f) { return f.Path == path; });
  if (it == medium.Files.end()) throw std::runtime_error("no file " + std::string(path));
  return *it;
}

// Two sets of two discs: disc 1 carries packages 1 and 2, disc 2 package 3.
struct referenceFixture {
  // Must stay the first member: members are initialised in order of declaration, and Prepared
  // writes its output below this folder.
  tempDir Tmp = scratch();
  preparedOutput Prepared = prepareWithReference(Tmp.path() / "out", 2, 2);
  fs::path path() const { return Prepared.Output / kReferenceFileName; }
};

// Runs the writer and the reader against each other for several shapes. Two discs in two sets must
// give 2 * 2 = 4 media, and one disc in three sets gives 3.
TEST(LoadReference, AcceptsWhatThePreparationWrites) {
  struct Case {
    int discs, sets;
  };
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 1}, Case{1, 3}}) {
    const tempDir tmp = scratch();
    const preparedOutput prepared = prepareWithReference(tmp.path() / "out", c.discs, c.sets);
    const fs::path path = prepared.Output / kReferenceFileName;
    const auto loaded = loadReference(path);
    ASSERT_TRUE(loaded.has_value()) << c.discs << "x" << c.sets << ": " << loaded.error().message();
    // The digest is that of the file's bytes as they lie on disk, not of the decoded record.
    EXPECT_EQ(loaded->Sha256, sha256sum(path));
    EXPECT_EQ(loaded->Reference.Manifest, prepared.Manifest);
    EXPECT_EQ(loaded->Reference.Media.size(), static_cast<std::size_t>(c.discs * c.sets));
    // Encoding the loaded reference again must give the file byte for byte, so no member is lost
    // or altered on reading.
    EXPECT_EQ(indentedJSON(loaded->Reference), readFile(path));
  }
}

// Applies each change to a fresh copy of one valid reference and expects the same refusal from
// validateReference in memory and from loadReference on the saved file.
TEST(ValidateReference, RefusesEachTamperingWithItsMessage) {
  struct Case {
    std::string what;
    std::function<void(prewriteReference&)> tamper;
    std::string error;  // empty: accepted
    // Set where the message goes on after the quoted name; only its beginning is compared then.
    bool errorIsPrefix = false;
  };
  // Well formed, 32 lower-case hex digits, so the cases using it fail for not matching and not for
  // their shape.
  const std::string otherID = "00112233445566778899aabbccddeeff";
  // Media are ordered by set and then by disc: index 0 is set 1 disc 1, index 1 is set 1 disc 2,
  // index 2 is set 2 disc 1 and index 3 is set 2 disc 2. Packages 1 and 2 are therefore at indexes
  // 0 and 2, package 3 at 1 and 3.
  std::vector<Case> cases = {
      {"as written", [](prewriteReference&) {}, ""},
      {"product texts",
       [](prewriteReference& r) {
         // The product label is free text and takes no part in the medium's Label, so changing it
         // on every medium is accepted. The CR and NUL cases further down show what it may not
         // contain.
         for (auto& m : r.Media) m.Identity.ProductLabel = "Účtovníctvo";
       },
       ""},
      // Header.
      {"schema", [](prewriteReference& r) { r.Schema = "custodex.prewrite-reference.v2"; }, kInvalid},
      {"reference id in upper case", [](prewriteReference& r) { r.ReferenceID = "FEDCBA9876543210FEDCBA9876543210"; },
       kInvalid},
      {"reference id short", [](prewriteReference& r) { r.ReferenceID.pop_back(); }, kInvalid},
      {"no sets", [](prewriteReference& r) { r.Sets = 0; }, kInvalid},
      {"21 sets", [](prewriteReference& r) { r.Sets = 21; }, kInvalid},
      {"manifest digest in upper case",
       [](prewriteReference& r) {
         // Still the same digest value, yet refused by its spelling with kInvalid, before the
         // manifest is compared with it.
         std::transform(r.ManifestSha256.begin(), r.ManifestSha256.end(), r.ManifestSha256.begin(), ::toupper);
       },
       kInvalid},
      {"no app version", [](prewriteReference& r) { r.AppVersion.clear(); }, kInvalid},
      {"the first failing rule decides",
       [](prewriteReference& r) {
         // Breaks two rules at once. The header is checked before the number of media, so kInvalid
         // is expected and not kMedia.
         r.Media.pop_back();
         r.AppVersion.clear();
       },
       kInvalid},
      {"time without zone", [](prewriteReference& r) { r.CreatedAt = "2031-05-04T10:11:12"; },
       "Neplatný čas \"2031-05-04T10:11:12\""},
      // The embedded manifest.
      {"manifest not verified", [](prewriteReference& r) { r.Manifest.Integrity = "partial"; },
       "Zákazka nemá dokončené overenie integrity"},
      {"manifest content changed", [](prewriteReference& r) { r.Manifest.ArchiveName = "Iný názov"; }, kManifestDigest},
      {"digest of the compact form",
       [](prewriteReference& r) { r.ManifestSha256 = shaBytes(asBytes(compactJSON(r.Manifest))); }, kManifestDigest},
      // The number of media.
      {"a medium missing", [](prewriteReference& r) { r.Media.pop_back(); }, kMedia},
      {"a medium too many", [](prewriteReference& r) { r.Media.push_back(r.Media.front()); }, kMedia},
      {"one set declared for two sets of media", [](prewriteReference& r) { r.Sets = 1; }, kMedia},
      {"80 media for 20 sets of 4 discs",
       [](prewriteReference& r) {
         // Raises the manifest from two discs to four, so that 20 sets * 4 discs = 80 agrees with
         // the number of media given below.
         r.Manifest.Discs.push_back({3, "disk03", "dvd", 4'700'000'000, 67'108'864, "prepared"});
         r.Manifest.Discs.push_back({4, "disk04", "dvd", 4'700'000'000, 67'108'864, "prepared"});
         // The digest must be taken again after the discs were added, over the indented form;
         // otherwise the case would end at kManifestDigest.
         r.ManifestSha256 = shaBytes(asBytes(indentedJSON(r.Manifest)));
         r.Sets = 20;
         // Fills up with copies of the first medium. The refusal is kMedia although the product
         // matches, and it comes before the copies are noticed as duplicates.
         r.Media.resize(80, r.Media.front());
       },
       kMedia},
      // Identities, on the first medium of set 2 so that every medium is seen to be checked.
      {"identity schema", [](prewriteReference& r) { r.Media[2].Identity.Schema = "custodex.medium.v2"; }, kIdentity},
      {"identity of another archive", [&](prewriteReference& r) { r.Media[2].Identity.ArchiveID = otherID; },
       kIdentity},
      {"identity of another preparation", [&](prewriteReference& r) { r.Media[2].Identity.ReferenceID = otherID; },
       kIdentity},
      {"set 0", [](prewriteReference& r) { r.Media[2].Identity.Set = 0; }, kIdentity},
      {"set 3 of 2", [](prewriteReference& r) { r.Media[2].Identity.Set = 3; }, kIdentity},
      {"identity for one set", [](prewriteReference& r) { r.Media[2].Identity.Sets = 1; }, kIdentity},
      {"disc 0", [](prewriteReference& r) { r.Media[2].Identity.Disc = 0; }, kIdentity},
      {"disc 3 of 2", [](prewriteReference& r) { r.Media[2].Identity.Disc = 3; }, kIdentity},
      {"three parts", [](prewriteReference& r) { r.Media[2].Identity.Parts = 3; }, kIdentity},
      {"label of set 1", [](prewriteReference& r) { r.Media[2].Identity.Label = "CDX-0a1b2c3d-S001-D000000001"; },
       kLabel},
      {"label in lower case", [](prewriteReference& r) { r.Media[2].Identity.Label = "cdx-0a1b2c3d-S002-D000000001"; },
       kLabel},
      {"other medium kind", [](prewriteReference& r) { r.Media[2].Identity.Medium = "bd25"; }, kLabel},
      {"product label with CR", [](prewriteReference& r) { r.Media[2].Identity.ProductLabel = "a\rb"; }, kLabel},
      {"product label with NUL",
       [](prewriteReference& r) { r.Media[2].Identity.ProductLabel = std::string("a\0b", 3); }, kLabel},
      {"product code of 201 bytes",
       [](prewriteReference& r) { r.Media[2].Identity.ProductCode = std::string(201, 'x'); }, kLabel},
      {"a medium twice", [](prewriteReference& r) { r.Media[3] = r.Media[2]; }, kDuplicate},
      // File records, on set 1 disc 2.
      {"file id gap", [](prewriteReference& r) { r.Media[1].Files[1].ID = "F000003"; }, kEntry},
      {"file ids from 0",
       [](prewriteReference& r) {
         // Gives F000000, F000001 and so on: no gap and the right width, but the first id has to
         // be F000001.
         for (std::size_t i = 0; i < r.Media[1].Files.size(); ++i) r.Media[1].Files[i].ID = sprintf("F%06d", i);
       },
       kEntry},
      {"file id of five digits", [](prewriteReference& r) { r.Media[1].Files[0].ID = "F00001"; }, kEntry},
      {"negative size", [](prewriteReference& r) { r.Media[1].Files[0].SizeBytes = -1; }, kEntry},
      {"digest too short", [](prewriteReference& r) { r.Media[1].Files[4].Sha256.pop_back(); }, kEntry},
      {"path leaving the disc", [](prewriteReference& r) { r.Media[1].Files[0].Path = "../README.txt"; },
       "Nepodporovaný názov \"../README.txt\"", true},
      {"path in the reserved folder", [](prewriteReference& r) { r.Media[1].Files[0].Path = ".custodex/package.json"; },
       "Nepodporovaný názov \".custodex/package.json\"", true},
      {"same path twice", [](prewriteReference& r) { r.Media[1].Files.back().Path = "README.txt"; },
       conflict("README.txt", "README.txt")},
      {"paths differing in case", [](prewriteReference& r) { r.Media[1].Files.back().Path = "Manifest.json"; },
       conflict("manifest.json", "Manifest.json")},
      {"file where a folder is", [](prewriteReference& r) { r.Media[1].Files.back().Path = "PROGRAM"; },
       conflict("PROGRAM", "PROGRAM")},
      // Required files, packages.
      {"README in lower case", [](prewriteReference& r) { fileAt(r.Media[1], "README.txt").Path = "readme.txt"; },
       kRequired},
      {"manifest.json of another digest",
       [](prewriteReference& r) { fileAt(r.Media[1], "manifest.json").Sha256 = std::string(64, '0'); }, kManifestFile},
      {"package missing", [](prewriteReference& r) { dropFile(r.Media[0], "ARCHIV/archive-000000002.tar"); }, kPackage},
      {"package size", [](prewriteReference& r) { fileAt(r.Media[2], "ARCHIV/archive-000000001.tar").SizeBytes += 1; },
       kPackage},
      {"package digest",
       [](prewriteReference& r) { fileAt(r.Media[3], "ARCHIV/archive-000000003.tar").Sha256 = std::string(64, 'f'); },
       kPackage},
      {"package of the other disc",
       [](prewriteReference& r) { addFile(r.Media[1], fileAt(r.Media[0], "ARCHIV/archive-000000001.tar")); },
       kUnassigned},
      {"stray file in ARCHIV",
       [](prewriteReference& r) { addFile(r.Media[1], {.Path = "ARCHIV/extra.bin", .Sha256 = std::string(64, '1')}); },
       kUnassigned},
      {"package one folder deeper",
       [](prewriteReference& r) {
         // A copy, so the assigned package stays in its place and the only fault is the extra one
         // in a subfolder of ARCHIV. Moving the record instead would give kPackage.
         referenceFile moved = fileAt(r.Media[1], "ARCHIV/archive-000000003.tar");
         moved.Path = "ARCHIV/stare/archive-000000003.tar";
         addFile(r.Media[1], moved);
       },
       kUnassigned},
  };
  // Adds one case for each of the six files every disc must carry. The lambda keeps the pointer by
  // value, which stays valid because it points to a string literal.
  for (const char* required : {"manifest.json", "medium.json", "SHA256SUMS.txt", "README.txt",
                               "PROGRAM/CUSTODEX-Windows.exe", "PROGRAM/CUSTODEX-Linux.run"}) {
    cases.push_back({std::string("without ") + required,
                     [required](prewriteReference& r) { dropFile(r.Media[1], required); }, kRequired});
  }

  const referenceFixture fixture;
  // Loaded once, from a file the preparation wrote, and never changed afterwards; each case
  // tampers with its own copy.
  const prewriteReference original = mustHave(loadReference(fixture.path()), "reference").Reference;
  for (const Case& c : cases) {
    prewriteReference reference = original;
    c.tamper(reference);
    const Result<> validated = validateReference(reference);
    // Reading the tampered file refuses it the same way.
    const fs::path file = fixture.Tmp.path() / "zmenena.json";
    fs::remove(file);
    // Saved in the layout the preparation uses, so the tampered content is the only difference
    // loadReference can meet.
    writeFile(file, indentedJSON(reference));
    const auto loaded = loadReference(file);
    // An accepted result gives an empty message, which is how the same comparison serves the
    // accepted cases.
    for (const std::string& message : {failure(validated), failure(loaded)}) {
      if (c.errorIsPrefix) {
        EXPECT_TRUE(message.starts_with(c.error)) << c.what << ": " << message;
      } else {
        EXPECT_EQ(message, c.error) << c.what;
      }
    }
  }
}

// Shows that the manifest digest is taken over the manifest encoded anew and not over its text in
// the file: another indent or member order is accepted, while one changed number is refused.
TEST(LoadReference, LayoutOfTheFileDoesNotMatterItsContentDoes) {
  const referenceFixture fixture;
  const fs::path other = fixture.Tmp.path() / "prepisana.json";
  struct Case {
    const char* what;
    const char* change;  // Python statements on the decoded reference r
    std::string error;   // empty: accepted
  };
  // The later rows fail while the JSON is decoded, before any rule of validateReference: an
  // unknown member, a missing one, a null and a number given as text, the last reported with its
  // full path.
  const Case cases[] = {
      {"re-indented", "", ""},
      {"manifest members reordered", "r['manifest'] = dict(reversed(list(r['manifest'].items())))", ""},
      {"manifest content changed", "r['manifest']['source_bytes'] += 1", kManifestDigest},
      {"unknown member", "r['media'][0]['identity']['note'] = 'x'", "Neznáme pole metadát \"note\""},
      {"missing member", "del r['media'][1]['files'][0]['sha256']", "Chýbajúce pole metadát \"sha256\""},
      {"null", "r['app_version'] = None", "Metadáta obsahujú null"},
      {"size as text", "r['media'][0]['files'][0]['size_bytes'] = '5'",
       "Nesprávny typ poľa metadát \"media[0].files[0].size_bytes\": očakáva sa celé číslo"},
  };
  for (const Case& c : cases) {
    fs::remove(other);
    rewriteWithPython(fixture.path(), other, c.change);
    const auto loaded = loadReference(other);
    EXPECT_EQ(failure(loaded), c.error) << c.what;
    // For an accepted file the digest follows the rewritten bytes, so it differs from that of the
    // original although the content is equal.
    if (loaded) {
      EXPECT_EQ(loaded->Sha256, sha256sum(other)) << c.what;
    }
  }
}

// One message covers a file over the limit, a symbolic link and a folder. A path that does not
// exist keeps its own not-exist error, so callers can tell the two apart.
TEST(LoadReference, RefusesFilesOverTheLimitOrNotRegular) {
  const referenceFixture fixture;
  const fs::path dir = fixture.Tmp.path();
  // A sparse file: refused by its size before anything is read.
  const fs::path big = dir / "velka.json";
  writeFile(big, "");
  // 64 MiB is 67,108,864 bytes, so this is one byte over.
  fs::resize_file(big, 67'108'865);
  // The link leads to a valid reference and is refused all the same, so links are not followed.
  fs::create_symlink(fixture.path(), dir / "odkaz.json");
  for (const fs::path& path : {big, dir / "odkaz.json", dir / "out"})
    EXPECT_EQ(failure(loadReference(path)), kMetadataFile) << path;
  EXPECT_TRUE(isNotExist(loadReference(dir / "ziadna.json").error()));
}

// The folders: tmp/top/out holds the discs of set 1 and sada02 with the discs of set 2.
struct automaticCase {
  const char* what;
  const char* source;  // relative to out
  // Runs after the full output has been prepared, so it only moves, spoils or removes what is
  // already there.
  std::function<void(const fs::path& tmp, const fs::path& out)> arrange;
  const char* expected;  // relative to tmp; empty: none chosen
};

// The search looks in the folders above the disc, three at most, for a reference that fits the
// disc's own manifest and, if present, its medium.json. References that are broken or belong
// elsewhere are passed over. Of identical matches the nearest is taken; matches that differ leave
// the choice open and give an empty path.
TEST(AutomaticReference, FindsTheOneMatchingReferenceNearTheDisc) {
  const auto none = [](const fs::path&, const fs::path&) {};
  // An empty target stands for tmp itself, since joining an empty path adds no folder.
  const auto moveUp = [](const fs::path& to) {
    return [to](const fs::path& tmp, const fs::path& out) {
      fs::create_directories(tmp / to);
      fs::rename(out / kReferenceFileName, tmp / to / kReferenceFileName);
    };
  };
  // Another preparation of the same archive, or a preparation of another archive, under top.
  const auto otherPreparation = [](bool sameArchive) {
    // The flag is captured by value because the returned function runs long after this call has
    // ended.
    return [sameArchive](const fs::path& tmp, const fs::path&) {
      const fs::path other = tmp / "ina";
      // Changes the archive before the other output is written, so its reference is valid in
      // itself and can be passed over only for not fitting the disc.
      const auto adjust = [sameArchive](jobManifest& m) {
        if (!sameArchive) m.ArchiveID = "99999999888888887777777766666666";
      };
      // The last argument gives this output another reference id, so it differs from the disc's
      // medium.json even for the same archive.
      prepareWithReference(other, 2, 2, adjust, "0123456789abcdef0123456789abcdef");
      fs::copy_file(other / kReferenceFileName, tmp / "top" / kReferenceFileName);
    };
  };
  // From sada02/disk01 the folders upwards are sada02, out, top and tmp, so top is the third and
  // still searched, while tmp is the fourth. From disk01 they are out, top and tmp.
  const automaticCase cases[] = {
      {"beside set 1", "disk01", none, "top/out/predzapisova-referencia.json"},
      {"above set 2", "sada02/disk02", none, "top/out/predzapisova-referencia.json"},
      {"third folder up", "sada02/disk01", moveUp("top"), "top/predzapisova-referencia.json"},
      {"fourth folder up is too far", "sada02/disk01", moveUp(""), ""},
      {"identical copy further up", "disk01",
       [](const fs::path& tmp, const fs::path& out) {
         fs::copy_file(out / kReferenceFileName, tmp / "top" / kReferenceFileName);
       },
       "top/out/predzapisova-referencia.json"},
      {"different copy further up", "disk01",
       [](const fs::path& tmp, const fs::path& out) {
         // The same content in another layout. The two files differ in their bytes, which is
         // enough to make them two different references, and none is chosen.
         rewriteWithPython(out / kReferenceFileName, tmp / "top" / kReferenceFileName);
       },
       ""},
      {"broken reference nearer", "disk02",
       [](const fs::path& tmp, const fs::path& out) {
         // The good copy has to be made before the original is cut to 100 bytes.
         fs::copy_file(out / kReferenceFileName, tmp / "top" / kReferenceFileName);
         fs::resize_file(out / kReferenceFileName, 100);
       },
       "top/predzapisova-referencia.json"},
      {"another archive's reference further up", "disk01", otherPreparation(false),
       "top/out/predzapisova-referencia.json"},
      {"only another preparation's reference", "disk01",
       [&](const fs::path& tmp, const fs::path& out) {
         // Removes the disc's own reference, so the other preparation's is the only candidate. The
         // reference id in medium.json rules it out.
         fs::remove(out / kReferenceFileName);
         otherPreparation(true)(tmp, out);
       },
       ""},
      {"disc without medium.json takes any preparation", "disk01",
       [&](const fs::path& tmp, const fs::path& out) {
         fs::remove(out / kReferenceFileName);
         // Without medium.json nothing names the preparation, and the matching manifest alone
         // decides. This is the only difference from the case above, which expects none.
         fs::remove(out / "disk01/medium.json");
         otherPreparation(true)(tmp, out);
       },
       "top/predzapisova-referencia.json"},
      {"disc without manifest.json", "disk01",
       [](const fs::path&, const fs::path& out) { fs::remove(out / "disk01/manifest.json"); }, ""},
  };
  // Each case gets a fresh output, because arranging it moves or deletes files.
  for (const automaticCase& c : cases) {
    const tempDir tmp = scratch();
    const fs::path out = tmp.path() / "top" / "out";
    prepareWithReference(out, 2, 2);
    c.arrange(tmp.path(), out);
    const fs::path found = automaticReference(out / c.source);
    // An empty expectation must become an empty path; joining it to tmp would give the scratch
    // folder instead.
    const fs::path expected = std::string_view(c.expected).empty() ? fs::path() : tmp.path() / c.expected;
    EXPECT_EQ(found, expected) << c.what;
  }
}

// Reads medium.json back through directIdentity, which checks size, file type and the shape of the
// record but not whether its values make sense.
TEST(DirectIdentity, RoundTripAndLimits) {
  const tempDir tmp = scratch();
  const jobManifest manifest = fixtureManifest(2);
  const mediumIdentity identity =
      newMediumIdentity(manifest, kReferenceID, 2, 1, {.Sets = 3, .ProductLabel = "Štítok", .ProductCode = "K-1"});
  const std::string text = indentedJSON(identity);
  struct Case {
    const char* what;
    std::string content;
    std::string error;  // empty: read back equal
  };
  // Trailing spaces bring the text to exactly 65,536 bytes, which is accepted, and then to 65,537,
  // which is refused for its size. The unknown member is added by cutting the last three
  // characters, the closing line feed, brace and line feed, and writing them again after it.
  const Case cases[] = {
      {"as written", text, ""},
      {"exactly 64 KiB", text + std::string(65'536 - text.size(), ' '), ""},
      {"one byte over 64 KiB", text + std::string(65'537 - text.size(), ' '), kMetadataFile},
      {"without product texts", indentedJSON(newMediumIdentity(manifest, kReferenceID, 1, 1, {})), ""},
      {"unknown member", text.substr(0, text.size() - 3) + ",\n  \"extra\": 1\n}\n", "Neznáme pole metadát \"extra\""},
      {"label missing", text.substr(0, text.find("  \"label\"")) + "  \"medium\": \"dvd\"\n}\n",
       "Chýbajúce pole metadát \"label\""},
      {"two values", text + "{}", "Nadbytočné údaje za JSON"},
  };
  for (const Case& c : cases) {
    // The case name doubles as the folder name, so names must be unique and usable as file names.
    // The folder of the first case is used again below.
    const fs::path disc = tmp.path() / c.what;
    writeFile(disc / "medium.json", c.content);
    const auto read = directIdentity(disc);
    EXPECT_EQ(failure(read), c.error) << c.what;
    // That one case is written from another identity, so only its being accepted is checked.
    if (read && std::string_view(c.what) != "without product texts") {
      EXPECT_EQ(*read, identity) << c.what;
    }
  }
  // No validation beyond the record's shape: the check compares the identity itself.
  const fs::path foreign = tmp.path() / "foreign";
  mediumIdentity odd = identity;
  // Set 99 of 3 is impossible, yet it must be read back unchanged.
  odd.Set = 99;
  writeFile(foreign / "medium.json", indentedJSON(odd));
  EXPECT_EQ(mustHave(directIdentity(foreign), "odd").Set, 99);

  fs::create_directories(tmp.path() / "link");
  // Points to the medium.json of the case named as written; renaming that case means changing this
  // path too.
  fs::create_symlink(tmp.path() / "as written/medium.json", tmp.path() / "link/medium.json");
  EXPECT_EQ(failure(directIdentity(tmp.path() / "link")), kMetadataFile);
  EXPECT_TRUE(isNotExist(directIdentity(tmp.path() / "nowhere").error()));
}

// Checks that directManifest returns both the decoded manifest and the bytes it was read from, and
// that it refuses what the reference would refuse in its embedded manifest.
TEST(DirectManifest, ReadsTheDiscsOwnManifest) {
  const referenceFixture fixture;
  const fs::path disc = fixture.Prepared.Output / "sada02/disk02";
  const auto read = directManifest(disc);
  ASSERT_EQ(failure(read), "");
  EXPECT_EQ(read->Manifest, fixture.Prepared.Manifest);
  // Raw must be the file unchanged, byte for byte, and not the manifest encoded again.
  EXPECT_EQ(asText(read->Raw), readFile(disc / "manifest.json"));

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"not verified",
       [&](const fs::path& f) {
         // Works on a copy, as the fixture is shared by all the cases.
         jobManifest broken = fixture.Prepared.Manifest;
         broken.Integrity = "partial";
         writeFile(f / "manifest.json", indentedJSON(broken));
       },
       "Zákazka nemá dokončené overenie integrity"},
      {"over 64 MiB",
       [](const fs::path& f) {
         writeFile(f / "manifest.json", "");
         // One byte over 64 MiB, the same limit as for the reference itself. The file holds only
         // zeros, so the message shows that its size is judged before its content.
         fs::resize_file(f / "manifest.json", 67'108'865);
       },
       kMetadataFile},
      {"key twice", [](const fs::path& f) { writeFile(f / "manifest.json", "{\"schema\": \"a\", \"schema\": \"b\"}"); },
       "duplicitný kľúč JSON"},
  };
  for (const Case& c : cases) {
    // Every case writes into a folder of its own, leaving the prepared disc untouched.
    const fs::path folder = fixture.Tmp.path() / c.what;
    c.spoil(folder);
    EXPECT_EQ(failure(directManifest(folder)), c.error) << c.what;
  }
}

}  // namespace
}  // namespace custodex
