/*
 * Runs planPortableNames and preparePortableSources on real folder trees in a scratch directory,
 * and on a few plans built by hand. A typical test creates awkwardly named files, scans them with
 * scanSources, lets planning fill in the archive names and the list of changes, and compares that
 * list as tuples. Planning edits the scanned plan in place, so outside the hand-built cases a scan
 * comes first. The fixture's planned helper runs both steps and checks the resulting names against
 * the path rules, while planFails runs the same steps and hands back the error.
 */
#include "names/portable_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/format.hpp"
#include "names/path_registry.hpp"
#include "names/paths.hpp"
#include "names/source_scan.hpp"
#include "platform/temp.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// These are the expected Reason texts, compared whole, so a rewording in the planner has to be
// repeated here. In order: characters unsupported on Windows, a dot or space at the end, a name
// reserved for archive metadata, a Windows device name, a name too long, a collision or difference
// only in case, a changed parent folder.
const std::string kCharacters = "znaky nepodporované vo Windows";
const std::string kTrailing = "bodka alebo medzera na konci názvu";
const std::string kMetadata = "názov rezervovaný pre metadáta archívu";
const std::string kDevice = "rezervovaný názov zariadenia Windows";
const std::string kTooLong = "príliš dlhý názov";
const std::string kCollision = "kolízia názvov alebo rozdiel iba vo veľkosti písmen";
const std::string kParent = "upravený názov nadradeného priečinka";

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Both outcomes become text, so a call that unexpectedly succeeds shows as "<success>" against the
// expected message.
template <class T>
std::string outcomeText(const Result<T>& r) {
  return r ? std::string("<success>") : r.error().message();
}

// The quoted path is the one inside the archive, starting at the selected folder's name, not the
// place on disk.
std::string depthMessage(const std::string& path) {
  return "Príliš hlboká cesta: " + quote(path) + ". Vyberte menší zdrojový podpriečinok";
}

// Open descriptors of this process: handles that a failed preparation left open show up here.
std::size_t openDescriptors() {
  // The iterator holds a descriptor of its own while it walks and counts that one too, so only the
  // comparison of two counts means anything.
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

using changeFields = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<changeFields> fieldsOf(const std::vector<nameChange>& changes) {
  std::vector<changeFields> out;
  for (const nameChange& c : changes) out.emplace_back(c.Source, c.Original, c.Archived, c.Reason);
  return out;
}

// Two selected folders of one name give items with equal originals; the later item then overwrites
// the earlier one.
std::map<std::string, std::string> namesByOriginal(const sourcePlan& plan) {
  std::map<std::string, std::string> out;
  for (const sourceItem& item : plan.items) out[item.original] = item.name;
  return out;
}

// What every successful plan must give: archive names that pass the path rules and that a restore
// can create side by side.
void expectRestorable(const sourcePlan& plan) {
  pathRegistry registry;
  for (const sourceItem& item : plan.items) {
    EXPECT_TRUE(validatePath(item.name, false).has_value()) << quote(item.name);
    EXPECT_TRUE(registry.add(item.name, item.info.isDirectory()).has_value()) << quote(item.name);
  }
}

class PortableNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short root keeps the deepest test folders within the system's limit for a whole path.
    auto dir = tempDir::make("/tmp", "cxpn");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
    // Changes list resolved paths, so the expected ones must start from a resolved base; a link in
    // the scratch path would otherwise break the comparisons.
    base_ = fs::canonical(scratch_.path());
  }

  fs::path at(const std::string& relative) const { return base_ / relative; }
  std::string path(const std::string& relative) const { return at(relative).string(); }

  void file(const std::string& relative, const std::string& text = "x") {
    fs::create_directories(at(relative).parent_path());
    std::ofstream out(at(relative), std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << relative;
  }
  void folder(const std::string& relative) { fs::create_directories(at(relative)); }

  // Scans and plans; the plan is empty when either failed, and the error text is kept.
  sourcePlan planned(const std::vector<std::string>& sources) {
    auto plan = scanSources(Context(), sources, "");
    EXPECT_TRUE(plan.has_value()) << plan.error().message();
    if (!plan) return {};
    auto named = planPortableNames(Context(), *plan);
    EXPECT_TRUE(named.has_value()) << named.error().message();
    if (!named) return {};
    expectRestorable(*plan);
    return std::move(*plan);
  }

  // Gives the error of whichever step failed first, or success when both passed.
  Result<> planFails(const std::vector<std::string>& sources) {
    auto plan = scanSources(Context(), sources, "");
    if (!plan) return plan.error();
    return planPortableNames(Context(), *plan);
  }

 private:
  tempDir scratch_;
  fs::path base_;
};

// The original starts with "d/" because it serves twice: as the name in the plan and, joined to
// the base, as the path on disk.
struct ExpectedChange {
  std::string original;  // inside the selected folder "d"
  std::string archived;
  std::string reason;
};

struct SiblingCase {
  std::string title;
  std::vector<std::string> files;  // created inside the selected folder "d"
  std::vector<ExpectedChange> changes;
};

// Changes come in scan order, by bytes within a folder. "q:" precedes "q?" (0x3A before 0x3F), so
// it takes "q_"; the other becomes "q_ (2)" and its reason turns into the collision. A number goes
// before the extension, as in "a (2).txt", and skips names already on disk: with "a_b" and "a_b
// (2)" present, "a:b" gets 3.
TEST_F(PortableNames, NamesSiblingsInOneFolder) {
  const SiblingCase cases[] = {
      {"nothing to change", {"a.txt", "b", ".custodex/x"}, {}},
      {"characters", {"a:b.txt"}, {{"d/a:b.txt", "d/a_b.txt", kCharacters}}},
      {"trailing", {"notes. ", "..."}, {{"d/...", "d/_", kTrailing}, {"d/notes. ", "d/notes", kTrailing}}},
      {"devices", {"CON.txt", "aux"}, {{"d/CON.txt", "d/_CON.txt", kDevice}, {"d/aux", "d/_aux", kDevice}}},
      {"two spellings", {"A.txt", "a.txt"}, {{"d/a.txt", "d/a (2).txt", kCollision}}},
      {"three spellings",
       {"A.txt", "a.TXT", "a.txt"},
       {{"d/a.TXT", "d/a (2).TXT", kCollision}, {"d/a.txt", "d/a (3).txt", kCollision}}},
      // The unchanged name keeps its place although the changed one comes first in the scan.
      {"unchanged first", {"a:b", "a_b"}, {{"d/a:b", "d/a_b (2)", kCollision}}},
      {"numbered name on disk", {"a:b", "a_b", "a_b (2)"}, {{"d/a:b", "d/a_b (3)", kCollision}}},
      {"two changed alike", {"q:", "q?"}, {{"d/q:", "d/q_", kCharacters}, {"d/q?", "d/q_ (2)", kCollision}}},
      {"folder and contents",
       {"CON/inner.txt"},
       {{"d/CON", "d/_CON", kDevice}, {"d/CON/inner.txt", "d/_CON/inner.txt", kParent}}},
  };
  for (const SiblingCase& c : cases) {
    SCOPED_TRACE(c.title);
    // The cases share one folder, so leftovers of the previous case would join the next one's
    // collisions.
    fs::remove_all(at("d"));
    folder("d");
    for (const std::string& name : c.files) file("d/" + name);
    const sourcePlan plan = planned({path("d")});

    std::vector<changeFields> expected;
    for (const ExpectedChange& e : c.changes) expected.emplace_back(path(e.original), e.original, e.archived, e.reason);
    EXPECT_EQ(fieldsOf(plan.changes), expected);
  }
}

// Only the first component of an archive path is reserved: the inner folder keeps its name and is
// listed just because its parent became "_custodex".
TEST_F(PortableNames, MetadataFolderNameIsTakenOnlyAtTheTop) {
  file(".custodex/.custodex/f.txt");
  const sourcePlan plan = planned({path(".custodex")});
  const std::vector<changeFields> expected = {
      {path(".custodex"), ".custodex", "_custodex", kMetadata},
      {path(".custodex/.custodex"), ".custodex/.custodex", "_custodex/.custodex", kParent},
      {path(".custodex/.custodex/f.txt"), ".custodex/.custodex/f.txt", "_custodex/.custodex/f.txt", kParent},
  };
  EXPECT_EQ(fieldsOf(plan.changes), expected);
}

// The first "Foto" keeps its name and has no entry. Everything below the second is listed with the
// parent's reason, although its own last component stays the same.
TEST_F(PortableNames, SelectedFoldersOfOneNameAreNumbered) {
  file("x/Foto/a.jpg");
  file("x/Foto/sub/b.jpg");
  file("y/Foto/c.jpg");
  file("y/Foto/sub/d.jpg");
  // The second folder is reached through a link; the list shows where it really is.
  fs::create_directory_symlink(at("y"), at("link"));
  const sourcePlan plan = planned({path("x/Foto"), path("link/Foto")});

  const std::vector<changeFields> expected = {
      {path("y/Foto"), "Foto", "Foto (2)", kCollision},
      {path("y/Foto/c.jpg"), "Foto/c.jpg", "Foto (2)/c.jpg", kParent},
      {path("y/Foto/sub"), "Foto/sub", "Foto (2)/sub", kParent},
      {path("y/Foto/sub/d.jpg"), "Foto/sub/d.jpg", "Foto (2)/sub/d.jpg", kParent},
  };
  EXPECT_EQ(fieldsOf(plan.changes), expected);
  EXPECT_EQ(plan.items[1].name, "Foto/a.jpg");
}

TEST_F(PortableNames, ChangesFollowThePlanOrderAndReplaceEarlierOnes) {
  file("s/b:/x");
  file("s/a:");
  auto plan = scanSources(Context(), {path("s")}, "");
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  // Planning has to replace the list, not append to it, so this entry must be gone afterwards. The
  // folder "s" itself keeps its name and is not listed.
  plan->changes.push_back(nameChange{.Source = "stale", .Original = "stale", .Archived = "stale", .Reason = "stale"});
  ASSERT_TRUE(planPortableNames(Context(), *plan).has_value());

  std::vector<std::string> originals;
  for (const nameChange& c : plan->changes) originals.push_back(c.Original);
  EXPECT_EQ(originals, (std::vector<std::string>{"s/a:", "s/b:", "s/b:/x"}));
}

// Eleven components of 255 bytes and one more make an archive path of the given length.
std::string deepPath(std::size_t bytes) {
  // Eleven folders with their slashes take 11 * 256 = 2816 bytes and the rest becomes the last
  // component, 168 bytes for 2984. The length must be above 2816, or the subtraction wraps around,
  // and at most 3071 to keep the last name within 255 bytes.
  std::string p;
  for (int i = 0; i < 11; ++i) p += repeat(std::string(1, static_cast<char>('a' + i)), 255) + "/";
  return p + repeat("l", bytes - p.size());
}

TEST_F(PortableNames, DepthLimitLeavesRoomForTheContents) {
  // With contents, a folder at 2984 bytes leaves less than 16 bytes for their names.
  const std::string full = deepPath(2984);
  file(full + "/f");
  const std::string top = full.substr(0, full.find('/'));
  // The limit works out at 3000 bytes: 2984 and a slash leave 15. The folder is refused although
  // "f" alone would fit, so the 16 bytes are required whatever the contents are called.
  EXPECT_EQ(outcomeText(planFails({path(top)})), depthMessage(full));

  // Empty, it needs no room.
  fs::remove(at(full + "/f"));
  const sourcePlan empty = planned({path(top)});
  EXPECT_EQ(empty.items.back().name, full);
  EXPECT_TRUE(empty.changes.empty());
}

TEST_F(PortableNames, DeepNamesAreShortenedToWhatTheirFolderLeaves) {
  // 2983 bytes leave 16: one name fits exactly, a longer one is cut and marked with the hash of its
  // name on disk (its SHA-256, from sha256sum, begins with 918a954a).
  const std::string full = deepPath(2983);
  file(full + "/0123456789abcdef");
  file(full + "/abcdefghijklmnopq");
  const std::string top = full.substr(0, full.find('/'));
  const sourcePlan plan = planned({path(top)});

  // 2983 + 1 for the slash + 16 = 3000. The 17-byte name keeps its first 7 bytes, followed by "~"
  // and 8 hash digits, 16 in all.
  const std::vector<changeFields> expected = {
      {path(full + "/abcdefghijklmnopq"), full + "/abcdefghijklmnopq", full + "/abcdefg~918a954a", kTooLong},
  };
  EXPECT_EQ(fieldsOf(plan.changes), expected);
  EXPECT_EQ(plan.items[plan.items.size() - 2].name, full + "/0123456789abcdef");
  EXPECT_EQ(plan.items.back().name.size(), 3000u);
}

TEST_F(PortableNames, SameSelectionGivesTheSameNames) {
  for (const std::string name : {"A.txt", "a.TXT", "a.txt", "a:b", "a_b", "CON", "x. ", "x"}) file("s/" + name);
  file("t/s/CON");
  const std::vector<std::string> selection = {path("s"), path("t/s")};
  const sourcePlan first = planned(selection);
  const sourcePlan second = planned(selection);
  // Without this check, two runs that changed nothing would also compare equal.
  EXPECT_FALSE(first.changes.empty());
  EXPECT_EQ(namesByOriginal(first), namesByOriginal(second));
  EXPECT_EQ(fieldsOf(first.changes), fieldsOf(second.changes));
}

// Plans that a scan never makes, built by hand: the plan must refuse them rather than name them.
TEST(PortableNamesTree, RefusesItemsWithoutTheirParent) {
  const fileInfo folderInfo{.Type = fileType::directory};
  const fileInfo fileInfoRegular{.Type = fileType::regular};
  struct TreeCase {
    std::string title;
    std::vector<sourceItem> items;
    std::string error;
  };
  // One text serves as local path, archive name and original, and the root handle stays at its
  // default because nothing here exists on disk.
  auto item = [](std::string original, int group, fileInfo info) {
    return sourceItem{.local = original, .name = original, .original = original, .group = group, .info = info};
  };
  // A parent must come earlier and belong to the same group: "a" of group 0 does not serve "a/x"
  // of group 1. In the last case the parent is present but is a regular file, so a name conflict
  // is expected instead.
  const TreeCase cases[] = {
      {"no parent", {item("a", 0, folderInfo), item("b/c", 0, fileInfoRegular)}, "Chýbajúci rodič zdroja \"b/c\""},
      {"parent of another source",
       {item("a", 0, folderInfo), item("a/x", 1, fileInfoRegular)},
       "Chýbajúci rodič zdroja \"a/x\""},
      {"parent after its contents",
       {item("a/x", 0, fileInfoRegular), item("a", 0, folderInfo)},
       "Chýbajúci rodič zdroja \"a/x\""},
      {"contents of a file",
       {item("f", 0, fileInfoRegular), item("f/x", 0, fileInfoRegular)},
       "Konflikt názvov \"f\" a \"f\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.title);
    sourcePlan plan;
    plan.items = c.items;
    EXPECT_EQ(outcomeText(planPortableNames(Context(), plan)), c.error);
  }
}

TEST_F(PortableNames, CancelledPlanningStops) {
  file("s/a:");
  // The scan gets a live context, so the cancellation can only be noticed by the planning step.
  auto plan = scanSources(Context(), {path("s")}, "");
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  Context cancelled;
  cancelled.cancel();
  const Result<> r = planPortableNames(cancelled, *plan);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is(r.error(), errContextCanceled));
}

TEST_F(PortableNames, PreparesTheSelectionAgainstTheCanonicalOutput) {
  file("src/a:b");
  folder("out");
  fs::create_directory_symlink(at("out"), at("out-link"));
  std::vector<std::string> reported;
  // Progress shows the original name "a:b", not the archive name "a_b".
  auto plan = preparePortableSources(Context(), {path("src")}, at("out-link"),
                                     [&](const progressEvent& e) { reported.push_back(e.Activity + " " + e.Path); });
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  EXPECT_EQ(plan->destination, path("out"));
  EXPECT_EQ(fieldsOf(plan->changes), (std::vector<changeFields>{{path("src/a:b"), "src/a:b", "src/a_b", kCharacters}}));
  EXPECT_EQ(reported, (std::vector<std::string>{"Kontrolujem zdroje src", "Kontrolujem zdroje src/a:b"}));
}

TEST_F(PortableNames, PreparationFailuresLeaveNothingOpen) {
  const std::string full = deepPath(2984);
  file(full + "/f");
  file("plain.txt");
  folder("out");
  const std::string top = path(full.substr(0, full.find('/')));
  struct FailureCase {
    std::string title;
    std::vector<std::string> sources;
    fs::path output;
    std::string error;
  };
  // The same too deep source is used throughout, so the first two cases also show that a bad
  // output folder is reported before the depth.
  const FailureCase cases[] = {
      {"output is a file", {top}, at("plain.txt"), "Cieľ " + quote(path("plain.txt")) + " nie je priečinok"},
      {"output inside the source",
       {top},
       at(full),
       "Výstupný priečinok " + quote(path(full)) + " je súčasťou zdroja " + quote(top)},
      {"too deep", {top}, at("out"), depthMessage(full)},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.title);
    const std::size_t before = openDescriptors();
    auto plan = preparePortableSources(Context(), c.sources, c.output);
    EXPECT_EQ(outcomeText(plan), c.error);
    EXPECT_EQ(openDescriptors(), before);
  }
}

}  // namespace
}  // namespace custodex
