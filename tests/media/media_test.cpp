/*
 * Checks the preparation of discs from finished packages: the capacity of a medium, the assignment
 * of packages to discs, the README text and the whole run of prepareMedia. The first tests work on
 * manifests in memory. The later ones build real packages in a scratch folder with
 * packagesInOutput, run prepareMedia and read the resulting tree back. prepareMedia moves the
 * packages out of ARCHIV and updates the manifest passed to it, so what a test wants to compare
 * with the earlier state is captured before the call. Failures are checked both for their error
 * and for what they leave on disk.
 */
#include "media/media.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/unicode.hpp"
#include "base/version.hpp"
#include "formats/json/strict.hpp"
#include "media/disc_readme.hpp"
#include "media/preparation_testkit.hpp"
#include "media/reference_records.hpp"
#include "media/web_export.hpp"
#include "platform/paths.hpp"
#include "testing/progress_checks.hpp"
#include "verify/reference_validation.hpp"

namespace custodex {
namespace {

using namespace preparationtest;

// Expected from assignDiscs directly and again from prepareMedia, so both have to report the same
// text.
const std::string kDoesNotFit = "Balík a programy sa nezmestia na zvolené médium";
const std::string kTooManyMedia =
    "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
    "dohodnite s NORVEX, s.r.o.";

// A final newline yields no extra empty line, so lines.back() is the last line of text. For the
// same reason the newline itself has to be checked on the whole string.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(MediumCapacity, KindsTestCapacityAndUnknownKinds) {
  struct Case {
    std::string kind;
    std::int64_t test;
    std::int64_t capacity, reserve;  // 0, 0: refused
  };
  // A positive test capacity replaces the kind's own and sets the reserve to one hundredth,
  // rounded down: 1,234,599 gives 12,345 and 99 gives 0. Zero or a negative value leaves the
  // kind's own figures, as the row with -5 shows. Kinds are matched by exact letter case, and a
  // test capacity does not rescue an unknown kind.
  const Case cases[] = {
      {"dvd", 0, 4'700'000'000, 67'108'864},
      {"bd25", 0, 25'000'000'000, 250'000'000},
      {"bd100", 0, 100'000'000'000, 1'000'000'000},
      {"bd25", 1'234'599, 1'234'599, 12'345},
      {"bd100", 99, 99, 0},
      {"dvd", -5, 4'700'000'000, 67'108'864},
      {"folder", 0, 0, 0},
      {"DVD", 0, 0, 0},
      {"", 1'000'000, 0, 0},
  };
  for (const Case& c : cases) {
    const auto medium = mediumCapacityOf(c.kind, c.test);
    // A capacity of 0 in the table marks a refusal; the loop goes on before the result is
    // dereferenced.
    if (c.capacity == 0) {
      EXPECT_EQ(failure(medium), "Neznámy druh média") << c.kind;
      continue;
    }
    ASSERT_TRUE(medium.has_value()) << c.kind;
    EXPECT_EQ(medium->CapacityBytes, c.capacity) << c.kind << " " << c.test;
    EXPECT_EQ(medium->ReserveBytes, c.reserve) << c.kind << " " << c.test;
  }
}

// Builds a manifest from sizes alone, with no files on disk, which is enough for assignment.
// Packages are numbered from 1, and PackageCount is set to agree with the list.
jobManifest manifestOfSizes(const std::vector<std::int64_t>& sizes) {
  jobManifest manifest = unassignedManifest(false);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i) + 1;
    manifest.Packages.push_back({index, packageFileName(index, false), sizes[i], std::string(64, 'a'), 0});
  }
  manifest.PackageCount = static_cast<std::int64_t>(sizes.size());
  return manifest;
}

// Gives the disc number of each package in package order, so one comparison covers the whole
// assignment.
std::vector<std::int64_t> discsOf(const jobManifest& manifest) {
  std::vector<std::int64_t> discs;
  for (const packageInfo& p : manifest.Packages) discs.push_back(p.Disc);
  return discs;
}

// On "dvd" with 700,000,000 bytes of overhead, a disc holds 3,932,891,136 bytes of packages.
TEST(AssignDiscs, FillsDiscsInPackageOrderAndNeverGoesBack) {
  // The capacity less the reserve and the overhead passed below: 4,700,000,000 - 67,108,864 -
  // 700,000,000.
  constexpr std::int64_t kRoom = 3'932'891'136;
  struct Case {
    const char* what;
    std::vector<std::int64_t> sizes;
    std::vector<std::int64_t> discs;  // empty: refused
  };
  // Two packages of 2,000,000,000 exceed the room together, so the second opens disc 2. The small
  // third one joins it there, although disc 1 still has 1,932,891,136 bytes free. In the next row
  // the third package brings disc 2 to exactly kRoom, so a single further byte needs disc 3.
  const Case cases[] = {
      {"one package fills a disc exactly", {kRoom}, {1}},
      {"one byte more fits on no disc", {kRoom + 1}, {}},
      {"a later package that fits on no disc", {1'024, 2'048, kRoom + 1}, {}},
      {"two that do not fit together, then a small one", {2'000'000'000, 2'000'000'000, 1'000'000}, {1, 2, 2}},
      {"the rest of a disc taken exactly, then one byte more",
       {2'000'000'000, 2'000'000'000, kRoom - 2'000'000'000, 1},
       {1, 2, 2, 3}},
      {"many small ones share a disc", {1'024, 1'024, 1'024}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    jobManifest manifest = manifestOfSizes(c.sizes);
    // Whatever an earlier assignment left is replaced, or kept when this one fails.
    manifest.Discs = {{1, "disk01", "bd25", 1, 0, "prepared"}, {2, "disk02", "bd25", 1, 0, "prepared"}};
    // Taken after the old discs are put in, so the comparison on failure shows that they survive
    // along with the packages.
    const jobManifest before = manifest;
    const Result<> r = assignDiscs(manifest, "dvd", 4'700'000'000, 67'108'864, 700'000'000);
    if (c.discs.empty()) {
      EXPECT_EQ(failure(r), kDoesNotFit) << c.what;
      // A refusal must leave the manifest untouched, even when earlier packages would have fitted.
      EXPECT_EQ(manifest, before) << c.what;
      continue;
    }
    ASSERT_EQ(failure(r), "") << c.what;
    EXPECT_EQ(discsOf(manifest), c.discs) << c.what;
    // Disc numbers do not decrease along the packages, so the last package's disc is also the
    // number of discs.
    const std::int64_t count = c.discs.back();
    ASSERT_EQ(static_cast<std::int64_t>(manifest.Discs.size()), count) << c.what;
    for (std::int64_t i = 1; i <= count; ++i) {
      // The two old entries said "bd25", so equality here also proves that they were replaced and
      // not merely added to.
      const discInfo expected{i, sprintf("disk%02d", i), "dvd", 4'700'000'000, 67'108'864, "prepared"};
      EXPECT_EQ(manifest.Discs[static_cast<std::size_t>(i - 1)], expected) << c.what;
    }
  }
}

TEST(DiscReadme, FixedLinesHeadingsAndValues) {
  jobManifest manifest = unassignedManifest(true);
  manifest.CreatedAt = "2026-03-01T09:30:00+01:00";
  // The count is set by hand because the README prints this field.
  manifest.PackageCount = 12;
  const std::string readme = discReadme(manifest);
  const std::vector<std::string> lines = linesOf(readme);
  const std::string url(vendorURL());
  ASSERT_TRUE(url.starts_with("https://")) << url;

  // Guards the fixed indexes below; without it a short text would be read out of bounds.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "CUSTODEX — UCHOVAJTE TO PODSTATNÉ");
  EXPECT_EQ(lines[1], "NORVEX s.r.o. | " + url);
  EXPECT_EQ(lines[2], "Program " + projectVersion() + " | formát 2 | archív 0a1b2c3d4e5f60718293a4b5c6d7e8f9");
  EXPECT_EQ(lines[3], "Vytvorené: 2026-03-01T09:30:00+01:00 | režim: age-scrypt | balíkov: 12");
  EXPECT_EQ(lines.back(), "Viac informácií: " + url);
  EXPECT_TRUE(readme.ends_with("\n"));

  // The headings stand alone on their lines, once each, in this order, the subsection inside
  // section 7.
  const std::vector<std::string> headings = {
      "1. ČO JE CUSTODEX",
      "2. WINDOWS",
      "3. LINUX",
      "4. OBNOVA VŠETKÝCH ÚDAJOV",
      "5. VIAC DISKOV",
      "6. SHA-256",
      "7. NEZÁVISLÁ OBNOVA BEZ CUSTODEX",
      "VEĽKÉ ROZDELENÉ SÚBORY",
      "8. DÔLEŽITÉ UPOZORNENIE – STRATA HESLA (PRIVATE)",
      "9. TECHNICKÉ ÚDAJE",
      "10. KONTROLA HOTOVÉHO DISKU BEZ HESLA",
  };
  // Collects the lines that equal a heading, in the order they occur. Comparing the whole list
  // then catches a missing, repeated or misplaced heading at once, and a heading with other text
  // on its line is not collected.
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (std::find(headings.begin(), headings.end(), line) != headings.end()) found.push_back(line);
  EXPECT_EQ(found, headings);

  // Every field was filled, and the commands a reader needs without the program are there.
  EXPECT_EQ(readme.find('@'), std::string::npos);
  for (const char* command :
       {"chmod +x PROGRAM/CUSTODEX-Linux.run", "sha256sum -c SHA256SUMS.txt",
        "Get-FileHash -Algorithm SHA256 .\\ARCHIV\\archive-000000001.tar", "age --decrypt", "tar -tf", "tar -xf",
        ".custodex/chunks/FILE_ID/", "cat ", "copy /b", "custodex.package.v2", "custodex.job.v2"})
    EXPECT_NE(readme.find(command), std::string::npos) << command;
  EXPECT_TRUE(unicode::validUtf8(readme));

  manifest.Encryption = "none";
  manifest.PackageCount = 1;
  EXPECT_EQ(linesOf(discReadme(manifest))[3], "Vytvorené: 2026-03-01T09:30:00+01:00 | režim: none | balíkov: 1");
}

// Five packages, two to a disc, in two sets: the whole layout, read from outside.
TEST(PrepareMedia, LaysOutEveryDiscOfEverySet) {
  const tempDir tmp = referencetest::scratch();
  preparationInput input = packagesInOutput(tmp.path(), 5, 200'000, 2, 2);
  // Read before the call, because the packages are moved away and ARCHIV no longer exists
  // afterwards.
  const std::map<std::string, std::string> archived = treeOf(input.Output / "ARCHIV");
  // Every activity, once per run of reports, with the amounts it reported.
  std::vector<std::string> activities;
  std::map<std::string, std::vector<progressEvent>> reports;
  const progressFunc progress = [&](const progressEvent& e) {
    // Successive reports of one activity collapse into one entry, while an activity that came back
    // later would appear twice and fail the comparison.
    if (activities.empty() || activities.back() != e.Activity) activities.push_back(e.Activity);
    reports[e.Activity].push_back(e);
    EXPECT_EQ(e.Path, "");
  };
  ASSERT_EQ(failure(prepareMedia(Context(), input.Output, input.Manifest, progress, input.Options)), "");
  const fs::path& out = input.Output;

  // Two packages to a disc leave the fifth alone on disc 3. The assignment is read from the
  // manifest that prepareMedia updated.
  EXPECT_EQ(discsOf(input.Manifest), (std::vector<std::int64_t>{1, 1, 2, 2, 3}));
  ASSERT_EQ(input.Manifest.Discs.size(), 3u);
  for (const discInfo& disc : input.Manifest.Discs) {
    EXPECT_EQ(disc.Medium, "dvd");
    EXPECT_EQ(disc.CapacityBytes, input.Options.TestCapacity);
    // The capacity comes from the test option, so the reserve is one hundredth of it and not the
    // usual reserve of a dvd.
    EXPECT_EQ(disc.ReserveBytes, input.Options.TestCapacity / 100);
  }
  // Discs are counted over both sets; a disc of the second set is prepared right before its
  // reference is taken.
  EXPECT_EQ(activities, (std::vector<std::string>{"Pripravujem disk 1/6", "Pripravujem disk 2/6",
                                                  "Pripravujem disk 3/6", "Pripravujem referenciu – sada 1/2, disk 1/3",
                                                  "Pripravujem referenciu – sada 1/2, disk 2/3",
                                                  "Pripravujem referenciu – sada 1/2, disk 3/3", "Pripravujem disk 4/6",
                                                  "Pripravujem referenciu – sada 2/2, disk 1/3", "Pripravujem disk 5/6",
                                                  "Pripravujem referenciu – sada 2/2, disk 2/3", "Pripravujem disk 6/6",
                                                  "Pripravujem referenciu – sada 2/2, disk 3/3"}));
  // Each one reports bytes as they move: from 0, never backwards, through amounts in between, to its
  // whole total, which stays the same throughout.
  for (const std::string& activity : activities) {
    SCOPED_TRACE(activity);
    // Looking up by activity is enough, since the check above has shown that no activity occurs
    // twice.
    testing::expectBytesMove(reports[activity], true);
  }

  std::set<std::string> top;
  for (const auto& entry : fs::directory_iterator(testing::diskPath(out))) top.insert(entry.path().filename().string());
  // The first set's discs lie directly in the output and the second set has a folder of its own.
  // The exact set also rules out temporary files and a remaining ARCHIV.
  EXPECT_EQ(top, (std::set<std::string>{"README.txt", "disk01", "disk02", "disk03", "manifest.json",
                                        "predzapisova-referencia.json", "sada02", "vysledok-pripravy.json"}));

  // Rendered from the manifest after preparation, so the files on disk must already contain the
  // final disc assignment.
  const std::string manifestText = indentedJSON(input.Manifest);
  const std::string readme = discReadme(input.Manifest);
  EXPECT_EQ(readFile(out / "manifest.json"), manifestText);
  EXPECT_EQ(readFile(out / "README.txt"), readme);
  // A set, so equal identifiers from the six discs collapse into one entry.
  std::set<std::string> referenceIDs;
  for (int set = 1; set <= 2; ++set) {
    for (const discInfo& disc : input.Manifest.Discs) {
      const fs::path folder = preparedDiscDir(out, input.Manifest, set, disc.Index);
      SCOPED_TRACE(folder.string());
      // Holds the folder's files by relative path with their content. The at() calls below throw
      // for a missing file, which fails the test.
      const std::map<std::string, std::string> tree = treeOf(folder);
      // Exactly the disc's packages, moved unchanged.
      std::map<std::string, std::string> packages, expectedPackages;
      // Strips the seven characters of "ARCHIV/" so that the keys match the package names in the
      // manifest.
      for (const auto& [path, content] : tree)
        if (path.starts_with("ARCHIV/")) packages[path.substr(7)] = content;
      for (const packageInfo& p : input.Manifest.Packages)
        if (p.Disc == disc.Index) expectedPackages[p.Name] = archived.at(p.Name);
      EXPECT_EQ(packages, expectedPackages);
      for (const auto& [name, content] : testing::completeDistribution()) EXPECT_EQ(tree.at(name), content) << name;
      EXPECT_EQ(tree.at("README.txt"), readme);
      EXPECT_EQ(tree.at("manifest.json"), manifestText);
      mediumIdentity identity;
      // Strict parsing also checks that medium.json has the expected form, before its fields are
      // compared.
      ASSERT_EQ(failure(jsonStrict(tree.at("medium.json"), identity)), "");
      EXPECT_EQ(identity.Set, set);
      EXPECT_EQ(identity.Disc, disc.Index);
      EXPECT_EQ(identity.Sets, 2);
      referenceIDs.insert(identity.ReferenceID);
    }
  }
  EXPECT_FALSE(fs::exists(testing::diskPath(out / "ARCHIV")));

  // One preparation, one reference identifier, and the reference a check accepts.
  ASSERT_EQ(referenceIDs.size(), 1u);
  // Loaded through the reader a later check uses, so the file is tested as input and not just as
  // text.
  const auto reference = loadReference(out / "predzapisova-referencia.json");
  ASSERT_EQ(failure(reference), "");
  EXPECT_EQ(reference->Reference.ReferenceID, *referenceIDs.begin());
  EXPECT_EQ(reference->Reference.Manifest, input.Manifest);

  // The export counts every medium of both sets.
  webArchiveResult exported;
  ASSERT_EQ(failure(jsonStrict(readFile(out / "vysledok-pripravy.json"), exported)), "");
  // The expected result is built from the same manifest for two sets; three discs in two sets make
  // the six media counted below.
  EXPECT_EQ(exported, mustHave(creationWebResult(2, input.Manifest), "export"));
  EXPECT_EQ(exported.Discs.size(), 6u);
}

TEST(PrepareMedia, RefusesBeforeWritingAnything) {
  struct Case {
    const char* what;
    // Spoils a valid input before the call; an empty function means that the fault lies elsewhere,
    // as with the cancelled row.
    std::function<void(preparationInput&)> change;
    std::function<bool(const Error&)> expected;
  };
  // The returned predicate keeps its own copy of the text, so it stays valid after this call has
  // ended.
  const auto message = [](std::string text) { return [text](const Error& e) { return e.message() == text; }; };
  const Case cases[] = {
      {"unknown medium", [](preparationInput& in) { in.Options.Medium = "folder"; }, message("Neznámy druh média")},
      {"missing program file",
       [](preparationInput& in) { fs::remove(testing::diskPath(pathFromText(in.Options.Programs.back().Source))); },
       isNotExist},
      // The overhead is counted to the byte: one byte less of capacity leaves no room for the package.
      {"package one byte too large for the disc",
       [](preparationInput& in) {
         // Asks for the capacity that leaves room for exactly one package of this size, then takes
         // one byte away. The packages are equally large, so the last one speaks for the others.
         const std::int64_t fits = capacityLeaving(in.Manifest, in.Options, in.Manifest.Packages.back().SizeBytes);
         in.Options.TestCapacity = fits - 1;
       },
       message(kDoesNotFit)},
      {"33 discs in 2 sets", [](preparationInput& in) { in.Options.Sets = 2; }, message(kTooManyMedia)},
      {"manifest the job would refuse", [](preparationInput& in) { in.Manifest.Integrity = ""; },
       message("Zákazka nemá dokončené overenie integrity")},
      {"cancelled", [](preparationInput&) {}, [](const Error& e) { return is(e, errContextCanceled); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tempDir tmp = referencetest::scratch();
    // One 20,000-byte package per disc: 33 discs.
    preparationInput input = packagesInOutput(tmp.path(), 33, 20'000, 1);
    c.change(input);
    // Taken after the change, so the comparison at the end covers what prepareMedia did and not
    // what the row itself did.
    const std::map<std::string, std::string> before = treeOf(input.Output);
    Context ctx;
    // The row is recognised by its label, so renaming it in the table alone would leave the
    // context active.
    if (std::string_view(c.what) == "cancelled") ctx.cancel();
    const Result<> r = prepareMedia(ctx, input.Output, input.Manifest, {}, input.Options);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(c.expected(r.error())) << r.error().message();
    // Names and contents are both compared: a refusal may neither move a package nor create a disc
    // folder.
    EXPECT_EQ(treeOf(input.Output), before);
  }
}

// The per-disc allowance covers what the estimate cannot know; a package file larger than its record
// is still caught when the disc folder is measured.
TEST(PrepareMedia, MeasuresEveryDiscFolderExactly) {
  const tempDir tmp = referencetest::scratch();
  preparationInput input = packagesInOutput(tmp.path(), 2, 20'000, 2);
  const fs::path grown = input.Output / "ARCHIV" / pathFromText(input.Manifest.Packages[1].Name);
  fs::remove(testing::diskPath(grown));
  // The file grows to 2,117,152 bytes while its record still says 20,000. Assignment works from
  // the record and accepts it, so the error has to come from measuring the finished folder.
  writeFile(grown, contentOf(20'000 + 2 * 1'048'576, 7));
  EXPECT_EQ(failure(prepareMedia(Context(), input.Output, input.Manifest, {}, input.Options)),
            "Pripravené údaje vrátane programov prekračujú bezpečnú kapacitu média");
  // The measurement comes before these two files are written, so an overfull disc must not leave
  // an output that looks complete.
  EXPECT_FALSE(fs::exists(testing::diskPath(input.Output / "manifest.json")));
  EXPECT_FALSE(fs::exists(testing::diskPath(input.Output / "predzapisova-referencia.json")));
}

TEST(PrepareMedia, StopsAtWhatIsMissingOrLeftOver) {
  struct Case {
    const char* what;
    std::function<void(const preparationInput&)> change;
    std::function<bool(const Error&)> expected;
    // Checks the state on disk after the failure. Unlike the refusals above, these failures may
    // come midway, so some finished work can remain.
    std::function<void(const preparationInput&)> afterwards;
  };
  const Case cases[] = {
      {"a package is missing",
       [](const preparationInput& in) {
         // With two packages to a disc, index 2 is the first package of disc 2, so the failure
         // comes after disc 1 is done.
         fs::remove(testing::diskPath(in.Output / "ARCHIV" / pathFromText(in.Manifest.Packages[2].Name)));
       },
       isNotExist,
       [](const preparationInput& in) {
         // Disc 1 already has its checksum list, while disc 2 stopped before its README was
         // written.
         EXPECT_TRUE(fs::exists(testing::diskPath(in.Output / "disk01/SHA256SUMS.txt")));
         EXPECT_FALSE(fs::exists(testing::diskPath(in.Output / "disk02/README.txt")));
       }},
      // A file that no disc takes is never removed with the emptied folder.
      {"a stray file among the packages",
       [](const preparationInput& in) { writeFile(in.Output / "ARCHIV/archive-000000099.tar", "cudzí"); },
       [](const Error& e) { return e.message().find("ARCHIV") != std::string::npos; },
       [](const preparationInput& in) {
         // The foreign file keeps its content, and the run ends before the manifest is written,
         // although the recorded packages could be moved.
         EXPECT_EQ(readFile(in.Output / "ARCHIV/archive-000000099.tar"), "cudzí");
         EXPECT_FALSE(fs::exists(testing::diskPath(in.Output / "manifest.json")));
       }},
      {"no package folder", [](const preparationInput& in) { fs::remove_all(testing::diskPath(in.Output / "ARCHIV")); },
       isNotExist,
       [](const preparationInput& in) { EXPECT_FALSE(fs::exists(testing::diskPath(in.Output / "disk01"))); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tempDir tmp = referencetest::scratch();
    preparationInput input = packagesInOutput(tmp.path(), 4, 20'000, 2);
    c.change(input);
    const Result<> r = prepareMedia(Context(), input.Output, input.Manifest, {}, input.Options);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(c.expected(r.error())) << r.error().message();
    // Holds for the three rows alike: a preparation that stopped leaves no reference that a later
    // check could accept.
    EXPECT_FALSE(fs::exists(testing::diskPath(input.Output / "predzapisova-referencia.json")));
    c.afterwards(input);
  }
}

}  // namespace
}  // namespace custodex
