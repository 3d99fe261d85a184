/*
 * Checks scanSources and recheckSources against real trees in a scratch directory, including
 * links, pipes and names that are not UTF-8. A scan yields a flat list of items, each pointing to
 * an open handle on the parent folder of its source; the tests read files back through those
 * handles and count the process's descriptors to see who holds them and when they are released.
 * The recheck tests first scan, then alter the tree, and expect the second look to tell a changed
 * list from a changed item. They use the same fixture under another name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "names/source_scan.hpp"
#include "platform/dir.hpp"
#include "platform/temp.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Expected when items were added or removed. When the list is the same but one item differs,
// changedMessage applies and names that item.
const std::string kListChanged = "Zoznam zdrojov sa od kontroly zmenil. Skontrolujte výber a názvy znova";

std::string changedMessage(const std::string& original) {
  return "Zdroj sa od kontroly zmenil: " + quote(original) + ". Skontrolujte výber a názvy znova";
}

template <class T>
std::string outcomeText(const Result<T>& r) {
  return r ? std::string("<success>") : r.error().message();
}

// Open descriptors of this process: handles that a scan forgot to close show up here.
std::size_t openDescriptors() {
  // The descriptor the iterator itself uses is part of each count, so it cancels out when two
  // counts are compared.
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Opens the path relative to the root handle, the way the plan's items are meant to be read.
// Errors come back in angle brackets, so a failed read shows its message in the comparison instead
// of ending the test.
std::string readThrough(const dirHandle& root, const std::string& local) {
  auto file = openRead(root, local);
  if (!file) return "<" + file.error().message() + ">";
  Bytes buffer(1 << 20);
  MemoryWriter out;
  auto copied = copyBytes(out, *file, -1, buffer);
  if (!copied) return "<" + copied.error().message() + ">";
  return std::string(out.data.begin(), out.data.end());
}

// Read with the standard library, past every link: what an unconfined open would see.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> originals(const sourcePlan& plan) {
  std::vector<std::string> out;
  for (const sourceItem& item : plan.items) out.push_back(item.original);
  return out;
}

class SourceScan : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = tempDir::make({}, "custodex-scan-test-");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
    // Expected messages and root paths are built from this base and compared with resolved paths
    // from the scan, so it must not contain links itself.
    base_ = fs::canonical(scratch_.path());
  }

 public:
  // Public for the tables of changes, which act on the fixture.
  fs::path at(const std::string& relative) const { return base_ / relative; }
  std::string path(const std::string& relative) const { return at(relative).string(); }

  void file(const std::string& relative, const std::string& text) {
    fs::create_directories(at(relative).parent_path());
    std::ofstream out(at(relative), std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << relative;
  }
  void folder(const std::string& relative) { fs::create_directories(at(relative)); }
  void link(const std::string& relative, const fs::path& target) {
    fs::create_directories(at(relative).parent_path());
    fs::create_symlink(target, at(relative));
  }
  void fifo(const std::string& relative) {
    fs::create_directories(at(relative).parent_path());
    ASSERT_EQ(::mkfifo(at(relative).c_str(), 0600), 0) << relative;
  }

  // Uses a fresh context that is never cancelled; tests about cancellation call scanSources
  // directly.
  Result<sourcePlan> scan(const std::vector<std::string>& sources, const std::string& destination = "",
                          const progressFunc& progress = {}) {
    return scanSources(Context(), sources, destination, progress);
  }

 private:
  tempDir scratch_;
  fs::path base_;
};

TEST_F(SourceScan, EmptySelectionFailsAtOnce) {
  Context cancelled;
  cancelled.cancel();
  // Neither the cancelled context nor the missing output folder is looked at first.
  auto plan = scanSources(cancelled, {}, path("missing"));
  EXPECT_EQ(outcomeText(plan), "Vyberte aspoň jeden súbor alebo priečinok");
}

// Within a folder, names are ordered by bytes and a folder comes right before its own contents;
// files and folders are otherwise mixed. So "Z.txt" precedes "a" (0x5A before 0x61), "10" precedes
// "2", and the name starting with 0xC3 comes last.
TEST_F(SourceScan, ListsSourcesDepthFirstInByteOrderWithFoldersFirst) {
  file("sel/src/Z.txt", "zz");
  file("sel/src/a/2", "22");
  file("sel/src/a/10", "1010");
  file("sel/src/a.b", "");
  file("sel/src/\xc3\xa9", "e");
  folder("sel/src/a/empty");
  file("other/single.bin", "single");

  auto plan = scan({path("sel/src"), path("other/single.bin")});
  ASSERT_TRUE(plan.has_value()) << plan.error().message();

  // "a.b" sorts after everything below "a" although "a.b" < "a/..." as whole texts.
  const std::vector<std::string> want = {"src",         "src/Z.txt", "src/a",        "src/a/10",  "src/a/2",
                                         "src/a/empty", "src/a.b",   "src/\xc3\xa9", "single.bin"};
  EXPECT_EQ(originals(*plan), want);
  // The sizes of the six files, 15 bytes in total; folders add nothing.
  EXPECT_EQ(plan->bytes, 2 + 2 + 4 + 0 + 1 + 6);
  EXPECT_EQ(plan->sources, (std::vector<std::string>{path("sel/src"), path("other/single.bin")}));
  EXPECT_EQ(plan->destination, "");
  EXPECT_TRUE(plan->changes.empty());

  ASSERT_EQ(plan->roots.size(), 2u);
  // A root is the folder that contains the selected source, not the source itself, which is why
  // the local paths still begin with "src".
  EXPECT_EQ(plan->roots[0]->path(), path("sel"));
  EXPECT_EQ(plan->roots[1]->path(), path("other"));
  for (const sourceItem& item : plan->items) {
    const int group = item.original == "single.bin" ? 1 : 0;
    EXPECT_EQ(item.group, group) << item.original;
    // Items hold plain pointers into roots, one root per source, so they are usable only as long
    // as the plan's roots exist.
    EXPECT_EQ(item.root, plan->roots[group].get()) << item.original;
    EXPECT_EQ(item.name, item.original);
    EXPECT_EQ(item.local, fs::path(item.original).make_preferred().string());
    const fs::path onDisk = at(group == 0 ? "sel" : "other") / item.original;
    EXPECT_EQ(item.info.isDirectory(), fs::is_directory(onDisk)) << item.original;
    if (!item.info.isDirectory()) {
      EXPECT_EQ(item.info.Size, static_cast<std::int64_t>(fs::file_size(onDisk))) << item.original;
    }
  }
}

TEST_F(SourceScan, RefusesWhatAnArchiveCannotHold) {
  file("plain/f.txt", "f");
  file("plain/sub/g.txt", "g");
  file("withlink/ok.txt", "ok");
  // The link sorts after "ok.txt", so the failure comes when part of the folder is already listed
  // and a handle may be open.
  link("withlink/zlink", at("plain/f.txt"));
  // Opening a pipe for reading normally waits for a writer, so a scan that did so would hang here
  // rather than fail.
  fifo("withpipe/pipe");
  file("badname/ok.txt", "ok");
  // The byte 0xFF can never occur in valid UTF-8, and neither can the 0xFE used below.
  file("badname/bad\xff", "bad");
  link("linkfile", at("plain/f.txt"));
  link("linkdir", at("plain"));
  // The relative target "." points back to the base folder, so "alias/plain" and "plain" are one
  // folder under two spellings.
  link("alias", ".");
  fifo("pipe");
  file("\xfe/x.txt", "x");

  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string destination;
    std::string message;
  };
  const std::string kRegularOnly = "Podporované sú iba bežné súbory a priečinky: ";
  const std::string kTwice = "Zdroj bol vybraný viackrát: ";
  const std::string kBadName = "Zdroj nemá podporovaný názov UTF-8: ";
  const auto inside = [&](const std::string& destination, const std::string& selected) {
    return "Výstupný priečinok " + quote(destination) + " je súčasťou zdroja " + quote(selected);
  };
  // Messages differ in the path they show. A source selected twice is named by its resolved path,
  // "plain" even when chosen as "alias/plain", while the output folder message repeats the source
  // as it was selected. Items refused inside a folder, and a selected pipe, appear under their
  // archive names. In either order of folder and file, the duplicate named is the file that was
  // reached twice.
  const Case cases[] = {
      {"selected link to a file",
       {path("plain"), path("linkfile")},
       "",
       "Symbolický odkaz nie je podporovaný: " + quote(path("linkfile"))},
      {"selected link to a folder",
       {path("linkdir")},
       "",
       "Symbolický odkaz nie je podporovaný: " + quote(path("linkdir"))},
      {"link inside a folder", {path("withlink")}, "", kRegularOnly + quote("withlink/zlink")},
      {"pipe inside a folder", {path("withpipe")}, "", kRegularOnly + quote("withpipe/pipe")},
      {"selected pipe", {path("pipe")}, "", kRegularOnly + quote("pipe")},
      {"folder, then a file inside it",
       {path("plain"), path("plain/sub/g.txt")},
       "",
       kTwice + quote(path("plain/sub/g.txt"))},
      {"file, then the folder around it",
       {path("plain/f.txt"), path("plain")},
       "",
       kTwice + quote(path("plain/f.txt"))},
      {"one folder twice through a linked parent",
       {path("plain"), path("alias/plain")},
       "",
       kTwice + quote(path("plain"))},
      {"file name that is not UTF-8", {path("badname")}, "", kBadName + quote("badname/bad\xff")},
      {"selected name that is not UTF-8", {path("\xfe")}, "", kBadName + quote(path("\xfe"))},
      {"the file system root", {"/"}, "", kBadName + quote("/")},
      {"output folder is the selected folder", {path("plain")}, path("plain"), inside(path("plain"), path("plain"))},
      {"output folder below the selected folder",
       {path("plain")},
       path("plain/sub"),
       inside(path("plain/sub"), path("plain"))},
      {"output folder is a later selected folder",
       {path("plain/f.txt"), path("plain/sub")},
       path("plain/sub"),
       inside(path("plain/sub"), path("plain/sub"))},
      {"output folder below a folder selected through a link",
       {path("alias/plain")},
       path("plain/sub"),
       inside(path("plain/sub"), path("alias/plain"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = openDescriptors();
    auto plan = scan(c.sources, c.destination);
    EXPECT_EQ(outcomeText(plan), c.message);
    // Some cases fail after an earlier source was already accepted, so its handle must be released
    // as well.
    EXPECT_EQ(openDescriptors(), before) << "a failed scan left handles open";
  }
}

TEST_F(SourceScan, AcceptsOutputFoldersOutsideTheSelectedFolders) {
  file("top/src/f.txt", "f");
  file("top/src/sub/g.txt", "g");
  folder("top/src2");
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::string destination;
    std::size_t items;
  };
  // "top/src" is the beginning of "top/src2" as text, so the check has to compare whole
  // components. In the last case only a file is selected, so the folder around it, including
  // "sub", is free for output. A full scan of "top/src" gives 4 items: the folder, "f.txt", "sub"
  // and "sub/g.txt".
  const Case cases[] = {
      {"parent of the selected folder", {path("top/src")}, path("top"), 4},
      {"sibling sharing the name's beginning", {path("top/src")}, path("top/src2"), 4},
      {"inside the folder of a selected file", {path("top/src/f.txt")}, path("top/src/sub"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = scan(c.sources, c.destination);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(plan->items.size(), c.items);
    EXPECT_EQ(plan->destination, c.destination);
  }
}

TEST_F(SourceScan, SameFolderNameInTwoPlacesMakesTwoGroups) {
  file("one/same/x.txt", "xx");
  file("two/same/y.txt", "yyy");
  folder("empty");

  auto plan = scan({path("one/same"), path("two/same"), path("empty")});
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  // Originals may repeat across sources; the group number and the root handle tell the two "same"
  // folders apart.
  EXPECT_EQ(originals(*plan), (std::vector<std::string>{"same", "same/x.txt", "same", "same/y.txt", "empty"}));
  std::vector<int> groups;
  for (const sourceItem& item : plan->items) groups.push_back(item.group);
  EXPECT_EQ(groups, (std::vector<int>{0, 0, 1, 1, 2}));
  // The empty folder is one item and adds nothing.
  EXPECT_EQ(plan->bytes, 5);
  ASSERT_EQ(plan->roots.size(), 3u);
  EXPECT_EQ(readThrough(*plan->items[1].root, plan->items[1].local), "xx");
  EXPECT_EQ(readThrough(*plan->items[3].root, plan->items[3].local), "yyy");
}

TEST_F(SourceScan, MissingSourceKeepsTheSystemError) {
  auto plan = scan({path("nothing-here")});
  ASSERT_FALSE(plan.has_value());
  // The system's error code has to survive the added text, since callers test for it with
  // isNotExist.
  EXPECT_TRUE(isNotExist(plan.error()));
  EXPECT_EQ(plan.error().message(), "Zistenie údajov o " + path("nothing-here") +
                                        ": súbor alebo priečinok neexistuje (No such file or directory)");
}

TEST_F(SourceScan, ReportsEveryItemAsIndeterminateProgress) {
  file("src/a.txt", "a");
  file("src/b/c.txt", "c");
  std::vector<progressEvent> events;
  auto plan = scan({path("src")}, "", [&](const progressEvent& e) { events.push_back(e); });
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  ASSERT_EQ(events.size(), plan->items.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].Activity, "Kontrolujem zdroje");
    EXPECT_EQ(events[i].Path, plan->items[i].original);
    // The number of items is unknown until the walk ends, so done and total both stay 0.
    EXPECT_EQ(events[i].Done, 0);
    EXPECT_EQ(events[i].Total, 0);
  }
}

TEST_F(SourceScan, CancellationStopsAtTheNextItem) {
  file("src/a.txt", "a");
  file("src/b.txt", "b");
  file("more.txt", "m");

  Context before;
  before.cancel();
  auto early = scanSources(before, {path("src")}, "", {});
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(is(early.error(), errContextCanceled));

  // Cancelled while the first source is walked: the scan ends before the next item.
  Context during;
  std::size_t reported = 0;
  const std::size_t descriptors = openDescriptors();
  // The callback runs for "src" and cancels, so neither "src/a.txt" nor the second source may be
  // reported. The root of the first source is open by then and must be closed again on the way
  // out.
  auto stopped = scanSources(during, {path("src"), path("more.txt")}, "", [&](const progressEvent&) {
    ++reported;
    during.cancel();
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(is(stopped.error(), errContextCanceled));
  EXPECT_EQ(reported, 1u);
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(SourceScan, PlanOwnsItsHandlesUntilClosed) {
  file("a/f.txt", "first");
  file("b/g.txt", "second");
  const std::size_t descriptors = openDescriptors();
  {
    auto scanned = scan({path("a"), path("b")});
    ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
    // One handle for each source, although both share the same parent folder; the number of items
    // does not matter.
    EXPECT_EQ(openDescriptors(), descriptors + 2);

    // Moving the plan keeps the items' handles in place.
    sourcePlan plan = std::move(*scanned);
    EXPECT_EQ(readThrough(*plan.items[1].root, plan.items[1].local), "first");
    EXPECT_EQ(readThrough(*plan.items[3].root, plan.items[3].local), "second");

    plan.close();
    EXPECT_EQ(openDescriptors(), descriptors);
    // Closing keeps the root objects and only gives up their descriptors, so the items' pointers
    // stay valid and a later openRead returns an error.
    for (const auto& root : plan.roots) EXPECT_FALSE(root->isOpen());
    EXPECT_FALSE(openRead(*plan.items[1].root, plan.items[1].local).has_value());
    plan.close();  // a second close does nothing
  }
  {
    auto plan = scan({path("a")});
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(openDescriptors(), descriptors + 1);
  }
  // The second plan was never closed explicitly, so its destructor has to do it.
  EXPECT_EQ(openDescriptors(), descriptors) << "a plan going away closes its handles";
}

TEST_F(SourceScan, LinksSwappedInAfterTheScanCannotRedirectReads) {
  file("sel/src/sub/f.txt", "original");
  // The two planted files serve the two halves: this one is reached when "sub" becomes a link, the
  // next when "sel" does.
  file("elsewhere/sub/f.txt", "planted");
  file("elsewhere/src/sub/f.txt", "planted");

  auto plan = scan({path("sel/src")});
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  ASSERT_EQ(originals(*plan), (std::vector<std::string>{"src", "src/sub", "src/sub/f.txt"}));
  const sourceItem& item = plan->items[2];
  EXPECT_EQ(readThrough(*item.root, item.local), "original");

  // A folder below the source replaced by links leading out of the selected parent folder.
  fs::rename(at("sel/src/sub"), at("sel/src/sub-moved"));
  // One absolute and one relative target are tried. The relative one is resolved from "sel/src",
  // so two steps up lead to the base folder.
  for (const fs::path& target : {at("elsewhere/sub"), fs::path("../../elsewhere/sub")}) {
    SCOPED_TRACE(target.string());
    link("sel/src/sub", target);
    // Confirms that the link works for an ordinary open; otherwise the refusal below could simply
    // come from a broken link.
    ASSERT_EQ(readText(at("sel/src/sub/f.txt")), "planted");
    auto opened = openRead(*item.root, item.local);
    EXPECT_FALSE(opened.has_value()) << "read through a link that leaves the folder";
    fs::remove(at("sel/src/sub"));
  }
  // The real folder must be back in place before the second half, which expects to read the
  // original through the same item.
  fs::rename(at("sel/src/sub-moved"), at("sel/src/sub"));

  // The selected parent folder itself replaced by a link: the handle still holds the original.
  fs::rename(at("sel"), at("sel-moved"));
  link("sel", at("elsewhere"));
  ASSERT_EQ(readText(at("sel/src/sub/f.txt")), "planted");
  EXPECT_EQ(readThrough(*item.root, item.local), "original");
}

using SourceRecheck = SourceScan;

TEST_F(SourceRecheck, UnchangedSelectionPassesAndLeavesNoHandles) {
  file("src/sub/f.txt", "f");
  file("single.txt", "s");
  auto plan = scan({path("src"), path("single.txt")});
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  // Portable names given after the scan are not part of the comparison.
  plan->items[2].name = "src/sub/g.txt";
  // Counted with the plan's own handles open: the recheck must close what it opens and leave those
  // alone.
  const std::size_t descriptors = openDescriptors();
  EXPECT_EQ(outcomeText(recheckSources(Context(), *plan)), "<success>");
  EXPECT_EQ(openDescriptors(), descriptors);
}

TEST_F(SourceRecheck, ChangesSinceTheScanStopTheWork) {
  struct Case {
    const char* what;
    std::function<void(SourceScan&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"file touched",
       [](SourceScan& t) {
         // Adding a whole second makes the difference certain, whatever the resolution of file
         // times.
         fs::last_write_time(t.at("src/sub/f.txt"), fs::last_write_time(t.at("src/sub/f.txt")) + 1s);
       },
       changedMessage("src/sub/f.txt")},
      {"permissions changed", [](SourceScan& t) { fs::permissions(t.at("src/sub/f.txt"), fs::perms::owner_read); },
       changedMessage("src/sub/f.txt")},
      {"file rewritten with another size",
       [](SourceScan& t) {
         const auto time = fs::last_write_time(t.at("src/sub/f.txt"));
         t.file("src/sub/f.txt", "longer");
         // With the old time put back, the size is what gives the change away, 1 byte before and 6
         // after.
         fs::last_write_time(t.at("src/sub/f.txt"), time);
       },
       changedMessage("src/sub/f.txt")},
      {"file added deep inside", [](SourceScan& t) { t.file("src/sub/deeper/new.txt", "n"); }, kListChanged},
      {"file removed", [](SourceScan& t) { fs::remove(t.at("src/sub/f.txt")); }, kListChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs the untouched tree again; on the first pass there is nothing to remove,
    // which remove_all accepts.
    fs::remove_all(at("src"));
    fs::remove_all(at("single.txt"));
    file("src/sub/f.txt", "f");
    file("single.txt", "s");
    auto plan = scan({path("src"), path("single.txt")});
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    c.change(*this);
    const std::size_t descriptors = openDescriptors();
    EXPECT_EQ(outcomeText(recheckSources(Context(), *plan)), c.message);
    EXPECT_EQ(openDescriptors(), descriptors);
  }
}

TEST_F(SourceRecheck, ReplacedFileDiffersOnlyInIdentity) {
  file("single.txt", "same");
  auto plan = scan({path("single.txt")});
  ASSERT_TRUE(plan.has_value()) << plan.error().message();
  const fileInfo before = plan->items[0].info;

  // The replacement is created while the first file still exists. Deleting that one first could
  // let the file system reuse its inode number, and the two would look identical.
  file("replacement", "same");
  fs::permissions(at("replacement"), fs::status(at("single.txt")).permissions());
  fs::last_write_time(at("replacement"), fs::last_write_time(at("single.txt")));
  fs::rename(at("replacement"), at("single.txt"));

  auto again = scan({path("single.txt")});
  ASSERT_TRUE(again.has_value()) << again.error().message();
  const fileInfo after = again->items[0].info;
  // These checks make sure that size, mode and time really match, so the message below can only
  // come from the different identity.
  ASSERT_EQ(after.Size, before.Size);
  ASSERT_EQ(after.Mode, before.Mode);
  ASSERT_EQ(after.modifiedUnixNanoseconds(), before.modifiedUnixNanoseconds());
  ASSERT_FALSE(sameFile(after, before));
  EXPECT_EQ(outcomeText(recheckSources(Context(), *plan)), changedMessage("single.txt"));
}

TEST_F(SourceRecheck, ScanErrorsPassThroughUnchanged) {
  file("src/f.txt", "f");
  auto plan = scan({path("src")});
  ASSERT_TRUE(plan.has_value()) << plan.error().message();

  fs::remove_all(at("src"));
  auto missing = recheckSources(Context(), *plan);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(isNotExist(missing.error()));

  // The folder exists again but is empty, so a recheck that ran to its end would report a changed
  // list; the cancellation has to come out instead.
  folder("src");
  Context cancelled;
  cancelled.cancel();
  auto stopped = recheckSources(cancelled, *plan);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(is(stopped.error(), errContextCanceled));
}

}  // namespace
}  // namespace custodex
