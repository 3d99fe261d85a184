/*
 * Follows a set of prepared discs until its reference is written. Identities come from the
 * manifest and the options, a disc folder is listed as paths, sizes and digests, and
 * finishPrewriteReference joins both for set 1 and for the further sets it copies from it. The
 * order of calls matters: prepareSetOne has to fill the output first, tests that spoil or block
 * something do so next, and finishPrewriteReference comes last. Its failures are judged twice, by
 * the error returned and by what is then found on disk.
 */
#include "media/verification_reference.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/time.hpp"
#include "base/version.hpp"
#include "formats/json/strict.hpp"
#include "media/further_set.hpp"
#include "media/reference_testkit.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using namespace referencetest;

// Decodes the file as it lies on disk, through the bounded read and the strict JSON reader, so the
// tests compare what was really written and not values still held in memory.
prewriteReference readReference(const fs::path& output) {
  const Bytes data = mustHave(readBoundedFile(output / kReferenceFileName, kMetadataLimit), "reference");
  prewriteReference reference;
  mustHave(jsonStrict(data, reference), "reference");
  return reference;
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type and keeps the permission, setuid, setgid and sticky bits. A path that cannot be examined
// gives 0, which matches none of the modes expected here, so a missing file fails the comparison.
std::uint32_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the names.
std::vector<std::string> pathsOf(const std::vector<referenceFile>& files) {
  std::vector<std::string> paths;
  for (const referenceFile& f : files) paths.push_back(f.Path);
  return paths;
}

// The label is built from the first eight characters of the archive ID, the set padded to three
// digits and the disc padded to nine: set 20, disc 1 gives S020-D000000001.
TEST(MediumIdentity, LabelSetsAndPartsFromManifestAndOptions) {
  const jobManifest manifest = fixtureManifest(3);
  struct Case {
    int optionSets;
    std::int64_t set, disc;
    // The set count expected in the identity. It differs from optionSets in the first case only,
    // where an option of 0 has to come out as one set.
    std::int64_t sets;
    std::string label;
  };
  const Case cases[] = {
      {0, 1, 1, 1, "CDX-0a1b2c3d-S001-D000000001"},
      {1, 1, 2, 1, "CDX-0a1b2c3d-S001-D000000002"},
      {2, 2, 3, 2, "CDX-0a1b2c3d-S002-D000000003"},
      {20, 20, 1, 20, "CDX-0a1b2c3d-S020-D000000001"},
  };
  for (const Case& c : cases) {
    const mediumIdentity id =
        newMediumIdentity(manifest, kReferenceID, c.set, c.disc, creationOptions{.Sets = c.optionSets});
    EXPECT_EQ(id.Label, c.label);
    EXPECT_EQ(id.Sets, c.sets) << c.label;
    EXPECT_EQ(id.Parts, 3) << c.label;
    EXPECT_EQ(id.Medium, "dvd") << c.label;
    EXPECT_EQ(id.ArchiveID, kArchiveID);
    EXPECT_EQ(id.ReferenceID, kReferenceID);
    // An identity just made must also pass the check used on references, given the same set count,
    // reference ID and manifest. An empty text from failure means success.
    EXPECT_EQ(failure(validateMedium(c.sets, kReferenceID, id, manifest)), "") << c.label;
  }
}

// Compares whole texts, so key order, the two-space indent and the final newline are all fixed.
// The two product keys are left out entirely when the options do not set them, rather than written
// as empty strings.
TEST(MediumIdentity, WrittenInItsOrderWithProductTextsOnlyWhenSet) {
  jobManifest manifest = fixtureManifest(2);
  // A kind other than the fixture's "dvd" shows that the medium field is taken from the manifest's
  // discs.
  for (discInfo& d : manifest.Discs) d.Medium = "bd25";
  const std::string plain = indentedJSON(newMediumIdentity(manifest, kReferenceID, 2, 2, {.Sets = 2}));
  EXPECT_EQ(plain,
            "{\n"
            "  \"schema\": \"custodex.medium.v1\",\n"
            "  \"archive_id\": \"0a1b2c3d4e5f60718293a4b5c6d7e8f9\",\n"
            "  \"reference_id\": \"fedcba9876543210fedcba9876543210\",\n"
            "  \"set\": 2,\n"
            "  \"sets\": 2,\n"
            "  \"disc\": 2,\n"
            "  \"parts\": 2,\n"
            "  \"label\": \"CDX-0a1b2c3d-S002-D000000002\",\n"
            "  \"medium\": \"bd25\"\n"
            "}\n");
  const std::string product = indentedJSON(
      newMediumIdentity(manifest, kReferenceID, 1, 1, {.ProductLabel = "Účtovníctvo 2026", .ProductCode = "UCT-26"}));
  EXPECT_TRUE(
      product.ends_with("  \"medium\": \"bd25\",\n"
                        "  \"product_label\": \"Účtovníctvo 2026\",\n"
                        "  \"product_code\": \"UCT-26\"\n"
                        "}\n"))
      << product;
}

// Set 1 lies directly in the output, and later sets get a folder numbered with at least two
// digits: set 2 is sada02, set 12 is sada12. Only paths are computed, so the output folder named
// here need not exist.
TEST(PreparedDiscDir, SetOneInTheOutputFurtherSetsInSadaFolders) {
  const jobManifest manifest = fixtureManifest(2);
  const fs::path out = "/x/CUSTODEX_a";
  EXPECT_EQ(preparedDiscDir(out, manifest, 1, 1), out / "disk01");
  EXPECT_EQ(preparedDiscDir(out, manifest, 1, 2), out / "disk02");
  EXPECT_EQ(preparedDiscDir(out, manifest, 2, 1), out / "sada02" / "disk01");
  EXPECT_EQ(preparedDiscDir(out, manifest, 12, 2), out / "sada12" / "disk02");
}

TEST(ReferenceFiles, SortedByWholePathBytesNumberedAndHashed) {
  const tempDir tmp = scratch();
  const fs::path folder = tmp.path() / "disc";
  // Walked folder by folder, "A" comes before "A-b" and "A.txt"; as whole paths it comes after them.
  const std::vector<std::string> names = {"b", "A/b", "A.txt", "A/a.txt", "Ž.txt", "a", "A-b", "ARCHIV/x", "empty"};
  // Each name gets a different first argument, 1 for the first, 11 for the second and so on, so
  // that entries swapped in the list would show up in the comparison below. "empty" covers a file
  // of zero bytes.
  for (std::size_t i = 0; i < names.size(); ++i)
    writeFile(folder / names[i], names[i] == "empty" ? "" : contentOf(10 * i + 1, int(i)));
  // Folders without files must leave no trace: neither of these two appears in the expected list.
  fs::create_directories(folder / u8"prázdny" / u8"priečinok");

  const auto files = referenceFiles(Context(), folder);
  ASSERT_TRUE(files.has_value()) << files.error().message();
  // The order is by unsigned bytes. "-" (0x2D) and "." (0x2E) sort before "/" (0x2F), which puts
  // "A-b" and "A.txt" ahead of "A/a.txt". Upper case precedes lower case, and "Ž" comes last
  // because its UTF-8 form starts with 0xC5, above all ASCII.
  EXPECT_EQ(pathsOf(*files),
            (std::vector<std::string>{"A-b", "A.txt", "A/a.txt", "A/b", "ARCHIV/x", "a", "b", "empty", "Ž.txt"}));

  // Sizes and digests as sha256sum sees the files.
  std::vector<std::string> args;
  // sha256sum prints its lines in the order of its arguments, so line i belongs to entry i of the
  // list. The names contain no spaces, which lets the stream extraction below split each line
  // correctly.
  for (const referenceFile& f : *files) args.push_back((folder / f.Path).string());
  const auto sums = testing::runProcess("sha256sum", args);
  ASSERT_EQ(sums.status, 0) << sums.err;
  std::istringstream lines(sums.out);
  for (std::size_t i = 0; i < files->size(); ++i) {
    const referenceFile& f = (*files)[i];
    std::string digest, path;
    lines >> digest >> path;
    // Numbers start at 1 and follow the sorted order, so index 0 is F000001 and index 8 is
    // F000009.
    EXPECT_EQ(f.ID, sprintf("F%06d", i + 1));
    EXPECT_EQ(f.Sha256, digest) << f.Path;
    EXPECT_EQ(f.SizeBytes, static_cast<std::int64_t>(fs::file_size(folder / f.Path))) << f.Path;
  }
}

// The listing fails as a whole on the first thing that is neither a folder nor a regular file. It
// does not skip such an entry, and it does not follow links, even when they point inside the disc.
TEST(ReferenceFiles, RefusesWhatIsNoFileAndStopsWhenCancelled) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> add;
    bool cancel;
    std::function<bool(const Error&)> expected;
  };
  const auto invalid = [](const Error& e) { return e.message() == "Neplatný súbor pripraveného média"; };
  const Case cases[] = {
      {"link to a file", [](const fs::path& f) { fs::create_symlink("README.txt", f / "odkaz.txt"); }, false, invalid},
      {"link to a folder", [](const fs::path& f) { fs::create_directory_symlink("PROGRAM", f / "TOOLS/odkaz"); }, false,
       invalid},
      {"named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "ARCHIV/rura").c_str(), 0600), 0); }, false,
       invalid},
      {"cancelled", [](const fs::path&) {}, true, [](const Error& e) { return is(e, errContextCanceled); }},
      {"missing folder", [](const fs::path& f) { fs::remove_all(f); }, false, isNotExist},
  };
  for (const Case& c : cases) {
    const tempDir tmp = scratch();
    const fs::path folder = tmp.path() / "disc";
    // The files are written before the case's own change, because the cases put a pipe into ARCHIV
    // and a link into TOOLS and need those folders to exist.
    writeFile(folder / "ARCHIV/archive-000000001.tar", "y");
    for (const discFile& file : programFiles()) writeFile(folder / file.Path, file.Content);
    c.add(folder);
    Context ctx;
    // The folder of the cancelled case is otherwise complete, so the cancelled context is the only
    // possible cause of its error.
    if (c.cancel) ctx.cancel();
    const auto files = referenceFiles(ctx, folder);
    ASSERT_FALSE(files.has_value()) << c.what;
    EXPECT_TRUE(c.expected(files.error())) << c.what << ": " << files.error().message();
  }
}

// The full successful run. Only set 1 exists beforehand; set 2 is created by the call under test
// and then compared with set 1 entry by entry.
TEST(PrewriteReference, TwoSetsOfTwoDiscs) {
  const tempDir tmp = scratch();
  const fs::path out = tmp.path() / "CUSTODEX_test";
  const preparedOutput prepared = prepareSetOne(out, 2, 2);
  std::vector<std::string> activities;
  const progressFunc progress = [&](const progressEvent& e) {
    // Consecutive events with the same text are folded into one, so the list shows the sequence of
    // steps however many events each step sends.
    if (activities.empty() || activities.back() != e.Activity) activities.push_back(e.Activity);
    EXPECT_TRUE(e.Path.empty());
    EXPECT_GT(e.Total, 0);
    EXPECT_LE(e.Done, e.Total);
  };
  // Taken before the call as a lower bound for created_at. Both are whole seconds and may be
  // equal, hence the "greater or equal" further down.
  const std::int64_t before = nowUnixSeconds();
  ASSERT_EQ(
      failure(finishPrewriteReference(Context(), out, prepared.Manifest, kReferenceID, progress, prepared.Options)),
      "");
  // The discs of the second set are prepared here, counted after those of the first.
  EXPECT_EQ(activities, (std::vector<std::string>{"Pripravujem referenciu – sada 1/2, disk 1/2",
                                                  "Pripravujem referenciu – sada 1/2, disk 2/2", "Pripravujem disk 3/4",
                                                  "Pripravujem referenciu – sada 2/2, disk 1/2", "Pripravujem disk 4/4",
                                                  "Pripravujem referenciu – sada 2/2, disk 2/2"}));
  EXPECT_EQ(modeOf(out / kReferenceFileName), 0600u);

  const prewriteReference ref = readReference(out);
  EXPECT_EQ(ref.Schema, "custodex.prewrite-reference.v1");
  EXPECT_EQ(ref.ReferenceID, kReferenceID);
  EXPECT_EQ(ref.AppVersion, projectVersion());
  EXPECT_EQ(ref.Sets, 2);
  EXPECT_EQ(ref.Manifest, prepared.Manifest);
  EXPECT_GE(mustHave(parseRFC3339(ref.CreatedAt), "created_at"), before);
  EXPECT_EQ(ref.ManifestSha256, shaBytes(asBytes(readFile(out / "manifest.json"))));
  EXPECT_EQ(failure(validateReference(ref)), "");

  // The media are ordered by set and then by disc, so with two discs a set, set s and disc d stand
  // at index (s - 1) * 2 + (d - 1). Set 2, disc 1 is index 2.
  const std::vector<std::pair<std::string, fs::path>> media = {
      {"CDX-0a1b2c3d-S001-D000000001", out / "disk01"},
      {"CDX-0a1b2c3d-S001-D000000002", out / "disk02"},
      {"CDX-0a1b2c3d-S002-D000000001", out / "sada02" / "disk01"},
      {"CDX-0a1b2c3d-S002-D000000002", out / "sada02" / "disk02"},
  };
  // The loop indexes both lists, so a difference in length has to end the test here.
  ASSERT_EQ(ref.Media.size(), media.size());
  for (std::size_t i = 0; i < media.size(); ++i) {
    const referenceMedium& medium = ref.Media[i];
    const auto& [label, folder] = media[i];
    EXPECT_EQ(medium.Identity.Label, label);
    // The identity in the reference is the disc's own medium.json, byte for byte.
    EXPECT_EQ(indentedJSON(medium.Identity), readFile(folder / "medium.json")) << label;
    // The list is the folder as it stands, checksum list included.
    EXPECT_EQ(medium.Files, mustHave(referenceFiles(Context(), folder), label)) << label;
    std::map<std::string, std::string> sums;
    for (const referenceFile& f : medium.Files) sums[f.Path] = f.Sha256;
    // Each disc carries its own copy of the manifest, and the digest of that copy must equal the
    // one the reference states for the manifest in the output folder.
    EXPECT_EQ(sums.at("manifest.json"), ref.ManifestSha256) << label;

    // The disc can be checked by itself with the usual tool.
    const auto check =
        testing::runProcess("sh", {"-c", "cd \"$1\" && sha256sum --quiet -c SHA256SUMS.txt", "sh", folder.string()});
    EXPECT_EQ(check.status, 0) << label << ": " << check.out << check.err;
  }

  // Whole groups in "/" byte order: upper case before lower case, folders by their names.
  std::vector<std::string> groups;
  for (const referenceFile& f : ref.Media[0].Files) {
    // A path without "/" makes find return npos, and substr then yields the whole path, so a file
    // at the top forms a group of its own.
    const std::string group = f.Path.substr(0, f.Path.find('/'));
    // A group is added whenever the name changes, so a folder whose files were not listed together
    // would appear twice and fail the comparison.
    if (groups.empty() || groups.back() != group) groups.push_back(group);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"ARCHIV", "LICENSES", "PROGRAM", "README.txt", "SHA256SUMS.txt", "TOOLS",
                                              "manifest.json", "medium.json"}));

  // Set 2 differs from set 1 in its own identity files only.
  for (std::size_t disc = 0; disc < 2; ++disc) {
    mediumIdentity one = ref.Media[disc].Identity;
    const mediumIdentity two = ref.Media[2 + disc].Identity;
    EXPECT_EQ(two.Set, 2);
    // Set and label are the two fields allowed to differ. Once they are aligned, comparing the
    // whole structures shows that all the others agree.
    one.Set = two.Set;
    one.Label = two.Label;
    EXPECT_EQ(one, two);
    std::set<std::string> differing;
    ASSERT_EQ(ref.Media[disc].Files.size(), ref.Media[2 + disc].Files.size());
    for (std::size_t i = 0; i < ref.Media[disc].Files.size(); ++i) {
      const referenceFile& a = ref.Media[disc].Files[i];
      const referenceFile& b = ref.Media[2 + disc].Files[i];
      EXPECT_EQ(a.Path, b.Path);
      if (a != b) differing.insert(a.Path);
    }
    // medium.json differs because it holds the set and the label. SHA256SUMS.txt differs because
    // it lists the digest of medium.json.
    EXPECT_EQ(differing, (std::set<std::string>{"SHA256SUMS.txt", "medium.json"}));
  }

  // Copies keep the programs executable and everything else private.
  const fs::path copy = out / "sada02" / "disk01";
  EXPECT_EQ(modeOf(copy / "PROGRAM/CUSTODEX-Linux.run"), 0700u);
  EXPECT_EQ(modeOf(copy / "TOOLS/age-linux"), 0700u);
  EXPECT_EQ(modeOf(copy / "PROGRAM/CUSTODEX-Windows.exe"), 0600u);
  EXPECT_EQ(modeOf(copy / "ARCHIV/archive-000000001.tar"), 0600u);
  EXPECT_EQ(modeOf(copy / "README.txt"), 0600u);
  EXPECT_EQ(modeOf(copy / "PROGRAM"), 0700u);
  EXPECT_EQ(modeOf(out / "sada02"), 0700u);
}

// A set count of 0 in the options is written as 1, in the reference and in the identity alike, and
// no set folder appears, not even one for set 1.
TEST(PrewriteReference, OneSetWhenTheOptionsNameNone) {
  const tempDir tmp = scratch();
  const fs::path out = tmp.path() / "out";
  prepareWithReference(out, 1, 0);
  const prewriteReference ref = readReference(out);
  EXPECT_EQ(ref.Sets, 1);
  ASSERT_EQ(ref.Media.size(), 1u);
  EXPECT_EQ(ref.Media[0].Identity.Sets, 1);
  EXPECT_FALSE(fs::exists(out / "sada02"));
  EXPECT_FALSE(fs::exists(out / "sada01"));
}

// Every failure leaves no reference behind: a reference that a check would refuse never exists.
TEST(PrewriteReference, RefusesToWriteWhatACheckWouldRefuse) {
  struct Case {
    const char* what;
    int sets;
    // Runs on the finished set 1, just before the call under test. The adjust function below is
    // instead handed to prepareSetOne to change the manifest.
    std::function<void(preparedOutput&)> spoil;
    std::function<bool(const Error&)> expected;
    bool cancel = false;
    std::function<void(jobManifest&)> adjust = {};
  };
  // The text is captured by value, because the returned predicate is stored in the table and used
  // after this call has ended.
  const auto message = [](std::string text) { return [text](const Error& e) { return e.message() == text; }; };
  const Case cases[] = {
      {"manifest.json not the manifest", 1,
       [](preparedOutput& p) {
         fs::remove(p.Output / "manifest.json");
         // The same manifest in compact form: the values are equal and only the bytes differ. That
         // is enough for a refusal, because the digest covers the bytes of the file.
         writeFile(p.Output / "manifest.json", compactJSON(p.Manifest));
       },
       message("Obsah manifestu v referencii nesúhlasí s jeho odtlačkom")},
      {"manifest.json missing", 1, [](preparedOutput& p) { fs::remove(p.Output / "manifest.json"); }, isNotExist},
      {"disc without README", 2, [](preparedOutput& p) { fs::remove(p.Output / "disk02/README.txt"); },
       message("Referencia neobsahuje povinný súbor")},
      {"package changed", 1,
       [](preparedOutput& p) {
         fs::remove(p.Output / "disk01/ARCHIV/archive-000000002.tar");
         // The package keeps its name, so it is not missing from the list; its content is what no
         // longer agrees with the manifest.
         writeFile(p.Output / "disk01/ARCHIV/archive-000000002.tar", contentOf(1061, 9));
       },
       message("Nezhoda balíka v referencii")},
      {"stray package", 1, [](preparedOutput& p) { writeFile(p.Output / "disk02/ARCHIV/archive-000000009.tar", "x"); },
       message("Referencia obsahuje nepriradený archívny balík")},
      // Set 1 is listed before any further set is copied, so its list refuses the link first.
      {"link in set 1", 2,
       [](preparedOutput& p) { fs::create_symlink("../README.txt", p.Output / "disk02/PROGRAM/odkaz"); },
       message("Neplatný súbor pripraveného média")},
      {"product label with a line break", 1, [](preparedOutput& p) { p.Options.ProductLabel = "a\nb"; },
       message("Neplatné označenie média")},
      {"further set over capacity", 2, [](preparedOutput&) {}, message("Ďalšia sada prekročila kapacitu média"), false,
       [](jobManifest& m) {
         // The capacity is small enough for the further set to be refused, while set 1 is still
         // prepared, as the expected message shows.
         for (discInfo& d : m.Discs) {
           d.CapacityBytes = 10'000;
           d.ReserveBytes = 100;
         }
       }},
      {"cancelled", 2, [](preparedOutput&) {}, [](const Error& e) { return is(e, errContextCanceled); }, true},
  };
  for (const Case& c : cases) {
    const tempDir tmp = scratch();
    preparedOutput prepared = prepareSetOne(tmp.path() / "out", 2, c.sets, c.adjust);
    c.spoil(prepared);
    Context ctx;
    if (c.cancel) ctx.cancel();
    const Result<> r =
        finishPrewriteReference(ctx, prepared.Output, prepared.Manifest, kReferenceID, {}, prepared.Options);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_TRUE(c.expected(r.error())) << c.what << ": " << r.error().message();
    EXPECT_FALSE(fs::exists(prepared.Output / kReferenceFileName)) << c.what;
  }
}

// Calls the copying step directly, without the listing of set 1 that finishPrewriteReference does
// first. This way the copy's own refusal of links and pipes is reached, with its own message.
TEST(FurtherSetDisc, CopiesAllButTheIdentityFilesAndRefusesOtherEntries) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> add;
    bool cancel;
    std::string error;  // empty: copied
  };
  const Case cases[] = {
      {"plain disc", [](const fs::path&) {}, false, ""},
      // Only the disc's own lists at its top are left behind.
      {"nested lists", [](const fs::path& f) { writeFile(f / "TOOLS/medium.json", "{}"); }, false, ""},
      {"link", [](const fs::path& f) { fs::create_symlink("README.txt", f / "LICENSES/odkaz"); }, false,
       "Neplatná položka pri príprave ďalšej sady"},
      {"named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / "rura").c_str(), 0600), 0); }, false,
       "Neplatná položka pri príprave ďalšej sady"},
      {"cancelled", [](const fs::path&) {}, true, errContextCanceled.message()},
  };
  for (const Case& c : cases) {
    const tempDir tmp = scratch();
    const preparedOutput prepared = prepareSetOne(tmp.path() / "out", 1, 2);
    const fs::path one = prepared.Output / "disk01";
    c.add(one);
    const fs::path two = prepared.Output / "sada02" / "disk01";
    const mediumIdentity identity = newMediumIdentity(prepared.Manifest, kReferenceID, 2, 1, prepared.Options);
    Context ctx;
    if (c.cancel) ctx.cancel();
    // The last argument is far above what the small fixture needs, so the size limit plays no part
    // in these cases.
    const Result<> r = prepareFurtherSetDisc(ctx, one, two, identity, 1'000'000);
    EXPECT_EQ(failure(r), c.error) << c.what;
    // Refused cases end here, as there is no complete copy to compare.
    if (!c.error.empty()) continue;
    std::vector<std::string> onePaths = pathsOf(mustHave(referenceFiles(Context(), one), "set 1"));
    // Equal path lists mean that the nested TOOLS/medium.json was copied like any other file, and
    // that the new disc received its own medium.json and checksum list at the top.
    EXPECT_EQ(onePaths, pathsOf(mustHave(referenceFiles(Context(), two), "set 2"))) << c.what;
    EXPECT_EQ(readFile(two / "medium.json"), indentedJSON(identity)) << c.what;
    EXPECT_EQ(readFile(two / "TOOLS/age-linux"), readFile(one / "TOOLS/age-linux")) << c.what;
  }
}

// Whatever already occupies a name the call needs must give an "exists" error, whether it is a
// file, a folder or a link, and must be the same afterwards.
TEST(PrewriteReference, NeverOverwritesOrFollowsWhatIsInTheWay) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& out, const fs::path& outside)> place;
    std::function<void(const fs::path& out, const fs::path& outside)> untouched;
  };
  const Case cases[] = {
      {"reference exists", [](const fs::path& out, const fs::path&) { writeFile(out / kReferenceFileName, "staré"); },
       [](const fs::path& out, const fs::path&) { EXPECT_EQ(readFile(out / kReferenceFileName), "staré"); }},
      {"disc folder of set 2 exists",
       [](const fs::path& out, const fs::path&) { writeFile(out / "sada02/disk02/README.txt", "cudzie"); },
       [](const fs::path& out, const fs::path&) {
         EXPECT_EQ(readFile(out / "sada02/disk02/README.txt"), "cudzie");
         // The foreign file must still be alone in the folder, so nothing was added beside it
         // either.
         EXPECT_EQ(std::distance(fs::directory_iterator(out / "sada02/disk02"), {}), 1);
       }},
      {"set folder is a file", [](const fs::path& out, const fs::path&) { writeFile(out / "sada02", "súbor"); },
       [](const fs::path& out, const fs::path&) { EXPECT_EQ(readFile(out / "sada02"), "súbor"); }},
      {"set folder is a link elsewhere",
       [](const fs::path& out, const fs::path& outside) { fs::create_directory_symlink(outside, out / "sada02"); },
       [](const fs::path&, const fs::path& outside) { EXPECT_TRUE(fs::is_empty(outside)); }},
  };
  for (const Case& c : cases) {
    const tempDir tmp = scratch();
    const fs::path outside = tmp.path() / "inde";
    // The target of the link has to exist. A write that followed the link would then succeed and
    // leave something in this folder, which the case would notice.
    fs::create_directories(outside);
    const preparedOutput prepared = prepareSetOne(tmp.path() / "out", 2, 2);
    c.place(prepared.Output, outside);
    const Result<> r =
        finishPrewriteReference(Context(), prepared.Output, prepared.Manifest, kReferenceID, {}, prepared.Options);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_TRUE(isExist(r.error())) << c.what << ": " << r.error().message();
    c.untouched(prepared.Output, outside);
    // In that one case the file was there before the call and has to stay. Wrapping c.what in a
    // string_view compares the characters; two const char* would be compared as addresses.
    if (std::string_view(c.what) != "reference exists") {
      EXPECT_FALSE(fs::exists(prepared.Output / kReferenceFileName)) << c.what;
    }
  }
}

}  // namespace
}  // namespace custodex
