/*
 * Checks that file operations given a directory handle and a relative name stay within that
 * handle's folder on Linux. Each test starts from a fresh tree with a confined folder, a
 * neighbouring folder and links between them, plus one handle opened on the confined folder. The
 * operations go through that handle or one derived from it, while the results are mostly checked
 * by ordinary paths, so a handle that misreports its own work would be noticed. The remaining
 * tests fix what callers depend on: exact modes, no replacing of existing names, byte order of
 * listings, and the operation, code and path carried by an error.
 */
#include "platform/dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/folder_maker.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/scratch.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

using testing::readText;
using testing::writeText;
namespace fs = std::filesystem;

// root/inside is the confined folder; root/outside must stay out of its reach.
//   inside/file.txt, inside/sub/deep.txt
//   inside/link-in -> file.txt, inside/linkdir-in -> sub          (links that stay inside)
//   inside/link-out -> ../outside/secret.txt, inside/linkdir-out -> ../outside,
//   inside/abs-out -> <absolute path of outside>                 (links that lead out)
class dirTest : public testing::scratchTest {
 protected:
  // The links with relative targets hold their text as given, and the system resolves it from the
  // folder of the link, so "sub" means inside/sub whatever the working directory is. The handle is
  // opened last, and a fatal failure here keeps the test body from running with an unopened dir_.
  void SetUp() override {
    scratchTest::SetUp();
    inside_ = root() / "inside";
    outside_ = root() / "outside";
    fs::create_directories(inside_ / "sub");
    fs::create_directories(outside_);
    writeText(inside_ / "file.txt", "inside");
    writeText(inside_ / "sub" / "deep.txt", "deep");
    writeText(outside_ / "secret.txt", "secret");
    fs::create_symlink("file.txt", inside_ / "link-in");
    fs::create_symlink("sub", inside_ / "linkdir-in");
    fs::create_symlink("../outside/secret.txt", inside_ / "link-out");
    fs::create_symlink("../outside", inside_ / "linkdir-out");
    fs::create_symlink(outside_, inside_ / "abs-out");
    auto dir = openDir(inside_);
    ASSERT_TRUE(dir) << dir.error().message();
    dir_ = std::move(*dir);
  }

  // Everything that leads from inside to an entry `name` of outside.
  std::vector<std::string> escapes(const std::string& name) const {
    // Six routes to the same entry: plain "..", ".." after a real folder, an absolute path, a
    // relative link, an absolute link, and ".." after a link that itself stays inside. In the last
    // one linkdir-in leads to inside/sub, so the two ".." climb to inside and then to root before
    // going down into outside.
    return {"../outside/" + name,  "sub/../../outside/" + name, (outside_ / name).native(),
            "linkdir-out/" + name, "abs-out/" + name,           "linkdir-in/../../outside/" + name};
  }

  // Compares the whole listing with a single name, so an entry added, renamed or removed in
  // outside fails the check, as does changed content of the secret. With one expected name the
  // unspecified order of directory_iterator does not matter.
  void expectOutsideUntouched() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(readText(outside_ / "secret.txt"), "secret");
  }

  fs::path inside_, outside_;
  dirHandle dir_;
};

// One operation reduced to a handle, an escaping name and success or failure. Operations that
// return a value go through testing::outcome to fit the common signature; the name is used in the
// failure text.
struct confinedOp {
  const char* name;
  std::function<Result<>(const dirHandle&, const std::string&)> run;
};

TEST_F(dirTest, NothingOutsideIsReachedThroughTheHandle) {
  // These run on secret.txt, which exists, so a refusal cannot be explained by a missing file.
  // openOrCreate stands in both lists because opening an existing file and creating a new one are
  // separate ways out.
  const std::vector<confinedOp> readingOps = {
      {"openRead", [](const dirHandle& d, const std::string& p) { return testing::outcome(openRead(d, p)); }},
      {"openWrite", [](const dirHandle& d, const std::string& p) { return testing::outcome(openWrite(d, p)); }},
      {"openOrCreate", [](const dirHandle& d, const std::string& p) { return testing::outcome(openOrCreate(d, p)); }},
      {"statAt", [](const dirHandle& d, const std::string& p) { return testing::outcome(statAt(d, p)); }},
      {"lstatAt", [](const dirHandle& d, const std::string& p) { return testing::outcome(lstatAt(d, p)); }},
      {"removeFile", [](const dirHandle& d, const std::string& p) { return removeFile(d, p); }},
      {"removeAll", [](const dirHandle& d, const std::string& p) { return removeAll(d, p); }},
      {"rename out of", [](const dirHandle& d, const std::string& p) { return renameNoReplace(d, p, d, "taken"); }},
      {"link out of",
       [](const dirHandle& d, const std::string& p) { return testing::outcome(linkNoReplace(d, p, d, "taken")); }},
  };
  // These run on a name that outside does not have, so a refusal cannot come from the name being
  // taken. makeDirs and folderMaker get a further component appended, which makes the escaping
  // path a parent folder to be created or passed through. The rename and link cases take file.txt
  // as their source, hence the check at the end that it is still in place.
  const std::vector<confinedOp> creatingOps = {
      {"createExclusive",
       [](const dirHandle& d, const std::string& p) { return testing::outcome(createExclusive(d, p)); }},
      {"openOrCreate", [](const dirHandle& d, const std::string& p) { return testing::outcome(openOrCreate(d, p)); }},
      {"makeDir", [](const dirHandle& d, const std::string& p) { return makeDir(d, p); }},
      {"makeDirs", [](const dirHandle& d, const std::string& p) { return makeDirs(d, p + "/deeper"); }},
      {"folderMaker", [](const dirHandle& d, const std::string& p) { return folderMaker(d).makeParentOf(p + "/f"); }},
      {"rename into", [](const dirHandle& d, const std::string& p) { return renameNoReplace(d, "file.txt", d, p); }},
      {"link into",
       [](const dirHandle& d, const std::string& p) { return testing::outcome(linkNoReplace(d, "file.txt", d, p)); }},
  };
  for (const confinedOp& op : readingOps)
    for (const std::string& path : escapes("secret.txt")) {
      auto result = op.run(dir_, path);
      ASSERT_FALSE(result) << op.name << " " << path;
      // A refusal has to be a systemError, because callers read its operation, code and path; a
      // failure of another kind does not pass.
      EXPECT_NE(as<systemError>(result.error()), nullptr) << op.name << " " << path;
    }
  for (const confinedOp& op : creatingOps)
    for (const std::string& path : escapes("new")) {
      auto result = op.run(dir_, path);
      ASSERT_FALSE(result) << op.name << " " << path;
      EXPECT_NE(as<systemError>(result.error()), nullptr) << op.name << " " << path;
    }
  // Listing, opening and walking a folder that lies outside.
  for (const std::string& path : {std::string("linkdir-out"), std::string("abs-out"), std::string("..")}) {
    EXPECT_FALSE(listDir(dir_, path)) << path;
    EXPECT_FALSE(openSubdir(dir_, path)) << path;
    // The result of the walk is dropped on purpose: whether it reports the refusal by its result
    // or through the callback is left open. The callback proceeds even when handed an error, so
    // the walk gets as far as it can, and what counts is that no path it saw mentions the secret.
    std::vector<std::string> seen;
    (void)walkTree(dir_, path, [&](const walkEntry& e, const std::optional<Error>&) -> Result<walkStep> {
      seen.push_back(e.Path);
      return walkStep::proceed;
    });
    for (const std::string& p : seen) EXPECT_EQ(p.find("secret"), std::string::npos) << p;
  }
  expectOutsideUntouched();
  EXPECT_EQ(readText(inside_ / "file.txt"), "inside");
}

TEST_F(dirTest, EscapesAreNamedPlainly) {
  auto opened = openRead(dir_, "../outside/secret.txt");
  ASSERT_FALSE(opened);
  // The message joins the handle's folder with the name as the caller gave it, ".." included and
  // not normalised. For link-out below it shows the link's own name and not where the link leads.
  EXPECT_EQ(opened.error().message(),
            "Otvorenie " + inside_.native() + "/../outside/secret.txt: cesta vedie mimo svojho priečinka");
  auto linked = statAt(dir_, "link-out");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message(),
            "Zistenie údajov o " + inside_.native() + "/link-out: cesta vedie mimo svojho priečinka");
}

TEST_F(dirTest, LinksThatStayInsideAreFollowedExceptAtTheEndOfAnOpen) {
  // Through a link among the parent folders: allowed.
  fileHandle deep = *openRead(dir_, "linkdir-in/deep.txt");
  // The buffer is larger than the four bytes of the file, so the view is cut to the count readFull
  // returns; reaching the end early is not an error here.
  Bytes buf(16);
  EXPECT_EQ(asText(ByteView(buf).first(*readFull(deep, buf))), "deep");
  // statAt follows a link that stays inside; lstatAt describes the link itself.
  EXPECT_EQ(statAt(dir_, "link-in")->Identity, lstatAt(dir_, "file.txt")->Identity);
  EXPECT_EQ(lstatAt(dir_, "link-in")->Type, fileType::symlink);
  EXPECT_EQ(lstatAt(dir_, "link-out")->Type, fileType::symlink);
  EXPECT_EQ(statAt(dir_, "linkdir-in")->Type, fileType::directory);
  // A link as the last component of an open is refused, even one that stays inside.
  for (const char* link : {"link-in", "link-out"}) {
    EXPECT_FALSE(openRead(dir_, link)) << link;
    EXPECT_FALSE(openWrite(dir_, link)) << link;
    EXPECT_FALSE(openOrCreate(dir_, link)) << link;
  }
  // ".." is fine while it stays inside.
  EXPECT_EQ(statAt(dir_, "sub/../file.txt")->Size, 6);
  // "sub/.." climbs back to the handle's own folder and no further, so it has the same identity as
  // ".".
  EXPECT_EQ(lstatAt(dir_, "sub/..")->Identity, lstatAt(dir_, ".")->Identity);
  EXPECT_EQ(lstatAt(dir_, ".")->Identity, statPath(inside_)->Identity);
}

TEST_F(dirTest, ExclusiveCreateThroughTheHandle) {
  // The mask belongs to the whole process, so it is fixed here and put back afterwards. The value
  // 022 matters: under 077 a file created with mode 0666 would also end up as 0600 and the mode
  // check would prove nothing, while under 022 it would show as 0644.
  const mode_t old = ::umask(022);
  fileHandle created = *createExclusive(dir_, "sub/new.txt");
  ASSERT_TRUE(created.write(asBytes("new")));
  ASSERT_TRUE(created.sync());
  ASSERT_TRUE(created.close());
  EXPECT_EQ(readText(inside_ / "sub" / "new.txt"), "new");
  EXPECT_EQ(lstatPath(inside_ / "sub" / "new.txt")->Mode, 0600u);
  EXPECT_EQ(createExclusive(dir_, "run", 0700)->info()->Mode, 0700u);
  ::umask(old);

  // A file, a link leading in, a link leading out and a folder all count as taken names. For
  // link-out this means that the link itself is the obstacle, and its target is neither opened nor
  // created.
  for (const char* existing : {"file.txt", "link-in", "link-out", "sub"}) {
    auto again = createExclusive(dir_, existing);
    ASSERT_FALSE(again) << existing;
    EXPECT_TRUE(isExist(again.error())) << again.error().message();
  }
  EXPECT_EQ(readText(inside_ / "file.txt"), "inside");
  expectOutsideUntouched();
}

TEST_F(dirTest, OpenForWritingAndOpenOrCreateNeverTruncate) {
  // Writing two bytes at the start of "inside" gives "INside"; had the open truncated the file,
  // just "IN" would remain.
  fileHandle out = *openWrite(dir_, "file.txt");
  ASSERT_TRUE(out.write(asBytes("IN")));
  ASSERT_TRUE(out.close());
  EXPECT_EQ(readText(inside_ / "file.txt"), "INside");

  fileHandle both = *openOrCreate(dir_, "file.txt");
  EXPECT_EQ(*both.size(), 6);
  Bytes buf(2);
  // Reading and writing share one position. After two bytes are read, the "!" lands at offset 2
  // and replaces the "s", so "INside" becomes "IN!ide".
  ASSERT_EQ(*both.read(buf), 2u);
  ASSERT_TRUE(both.write(asBytes("!")));
  ASSERT_TRUE(both.close());
  EXPECT_EQ(readText(inside_ / "file.txt"), "IN!ide");

  fileHandle fresh = *openOrCreate(dir_, ".lock");
  EXPECT_EQ(fresh.info()->Size, 0);
  EXPECT_TRUE(fs::is_regular_file(inside_ / ".lock"));
  EXPECT_FALSE(openWrite(dir_, "missing")) << "openWrite never creates";
}

TEST_F(dirTest, FoldersAreMadeOnlyAsRealFolders) {
  const mode_t old = ::umask(022);
  ASSERT_TRUE(makeDir(dir_, "one"));
  EXPECT_EQ(lstatPath(inside_ / "one")->Mode, 0700u);
  EXPECT_TRUE(isExist(makeDir(dir_, "one").error()));
  ASSERT_TRUE(makeDirs(dir_, "a/b/c"));
  ASSERT_TRUE(makeDirs(dir_, "a/b/c")) << "existing folders are accepted";
  ASSERT_TRUE(makeDirs(dir_, "sub/x"));
  for (const char* made : {"a", "a/b", "a/b/c", "sub/x"}) EXPECT_EQ(lstatPath(inside_ / made)->Mode, 0700u) << made;
  // A folder maker makes the same folders as makeDirs and refuses the same names below, but each
  // folder once: what it made is not looked at again.
  folderMaker folders(dir_);
  ASSERT_TRUE(folders.makeParentOf("m/n/file"));
  // A name without a parent folder leaves nothing to make, and that counts as success.
  ASSERT_TRUE(folders.makeParentOf("top-level-file"));
  for (const char* made : {"m", "m/n"}) EXPECT_EQ(lstatPath(inside_ / made)->Mode, 0700u) << made;
  // The folder is removed behind the maker's back. make("m/n") then still succeeds from memory
  // without creating it, and its continued absence shows that. A maker is therefore valid only
  // while nobody else removes the folders it made.
  fs::remove(inside_ / "m" / "n");
  ASSERT_TRUE(folders.make("m/n"));
  ASSERT_TRUE(folders.makeParentOf("m/file"));
  EXPECT_FALSE(fs::exists(inside_ / "m" / "n")) << "a folder was made twice";
  ASSERT_TRUE(folders.make("m/o"));
  EXPECT_TRUE(fs::is_directory(inside_ / "m" / "o"));
  ::umask(old);
  // A file or a link is no folder, even a link to a folder inside.
  for (const char* blocked : {"file.txt/x", "linkdir-in/x", "link-in"}) {
    auto made = makeDirs(dir_, blocked);
    ASSERT_FALSE(made) << blocked;
    EXPECT_EQ(as<systemError>(made.error())->Op, "mkdirat") << made.error().message();
    auto remembered = folders.make(blocked);
    ASSERT_FALSE(remembered) << blocked;
    EXPECT_EQ(as<systemError>(remembered.error())->Op, "mkdirat") << remembered.error().message();
  }
  EXPECT_FALSE(fs::exists(inside_ / "sub" / "x" / "x"));
}

TEST_F(dirTest, RemoveFileAndEmptyFolder) {
  ASSERT_TRUE(removeFile(dir_, "link-out"));
  // symlink_status looks at the entry itself. Plain exists would follow the link, and would also
  // report false if the link were still there but its target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(inside_ / "link-out")));
  expectOutsideUntouched();
  ASSERT_TRUE(removeFile(dir_, "sub/deep.txt"));
  EXPECT_FALSE(fs::exists(inside_ / "sub" / "deep.txt"));
  ASSERT_TRUE(makeDir(dir_, "empty"));
  ASSERT_TRUE(removeDir(dir_, "empty"));
  EXPECT_FALSE(fs::exists(inside_ / "empty"));

  writeText(inside_ / "sub" / "again", "x");
  auto notEmpty = removeDir(dir_, "sub");
  ASSERT_FALSE(notEmpty);
  EXPECT_EQ(notEmpty.error().message(),
            "Odstránenie " + inside_.native() + "/sub: priečinok nie je prázdny (Directory not empty)");
  EXPECT_FALSE(removeFile(dir_, "sub")) << "a folder is not a file";
  EXPECT_TRUE(isNotExist(removeFile(dir_, "missing").error()));
  // These names stand for the handle's own folder, its parent, or nothing at all, and none of them
  // may be removed. "sub/.." is the handle's folder reached by a detour.
  for (const char* self : {".", "..", "", "sub/.."}) EXPECT_FALSE(removeDir(dir_, self)) << self;
  EXPECT_TRUE(fs::is_directory(inside_ / "sub"));
}

TEST_F(dirTest, RenameNeverReplaces) {
  // Within one handle, a file and a folder.
  ASSERT_TRUE(renameNoReplace(dir_, "file.txt", dir_, "sub/moved.txt"));
  EXPECT_EQ(readText(inside_ / "sub" / "moved.txt"), "inside");
  // The folder takes its content along, which is why deep.txt is moved from sub2 further down.
  ASSERT_TRUE(renameNoReplace(dir_, "sub", dir_, "sub2"));
  EXPECT_TRUE(fs::is_directory(inside_ / "sub2"));

  // Between two handles.
  fs::create_directories(root() / "other");
  dirHandle other = *openDir(root() / "other");
  ASSERT_TRUE(renameNoReplace(dir_, "sub2/deep.txt", other, "deep.txt"));
  EXPECT_EQ(readText(root() / "other" / "deep.txt"), "deep");

  // Onto an existing name: refused, both stay as they were (a link too is never replaced).
  writeText(inside_ / "a", "A");
  writeText(inside_ / "b", "B");
  // file.txt was moved away above, so link-in now points to nothing. Its name still counts as
  // taken: a check that followed the link would find the name free.
  for (const char* taken : {"b", "link-in", "link-out", "sub2"}) {
    auto renamed = renameNoReplace(dir_, "a", dir_, taken);
    ASSERT_FALSE(renamed) << taken;
    EXPECT_TRUE(isExist(renamed.error())) << renamed.error().message();
    EXPECT_EQ(as<systemError>(renamed.error())->Op, "renameat");
  }
  EXPECT_EQ(readText(inside_ / "a"), "A");
  EXPECT_EQ(readText(inside_ / "b"), "B");
  EXPECT_EQ(fs::read_symlink(inside_ / "link-in"), "file.txt");
  EXPECT_EQ(readText(outside_ / "secret.txt"), "secret");
}

TEST_F(dirTest, ASecondNameIsTheSameFileAndNeverReplacesAnything) {
  fs::create_directories(root() / "other");
  dirHandle other = *openDir(root() / "other");
  // The result has two levels, an error or a bool, and both are checked: the call must not fail
  // and its value must be true.
  const Result<bool> linked = linkNoReplace(dir_, "file.txt", other, "second.txt");
  ASSERT_TRUE(linked) << linked.error().message();
  ASSERT_TRUE(*linked);
  // equivalent compares the identity of the file, so a copy with the same content would not pass.
  EXPECT_TRUE(fs::equivalent(inside_ / "file.txt", root() / "other" / "second.txt"));

  // A link in place of the file is given the second name itself, never what it points to.
  ASSERT_TRUE(*linkNoReplace(dir_, "link-out", other, "link-copy"));
  // is_symlink does not follow the entry, so it tells a second name of the link from a second name
  // of the secret file, which would be a regular file.
  EXPECT_TRUE(fs::is_symlink(root() / "other" / "link-copy"));

  writeText(inside_ / "b", "B");
  for (const char* taken : {"b", "link-in", "link-out", "sub"}) {
    const Result<bool> refused = linkNoReplace(other, "second.txt", dir_, taken);
    ASSERT_FALSE(refused) << taken;
    EXPECT_TRUE(isExist(refused.error())) << refused.error().message();
  }
  EXPECT_EQ(readText(inside_ / "b"), "B");
  EXPECT_EQ(fs::read_symlink(inside_ / "link-in"), "file.txt");
  EXPECT_EQ(readText(outside_ / "secret.txt"), "secret");
}

TEST_F(dirTest, ListingIsSortedByBytes) {
  fs::create_directories(root() / "names");
  for (const char* name : {"b", "B", "a", "\xC3\xA4", "Z", "_", ".hidden", "10", "9"})
    writeText(root() / "names" / name, "");
  dirHandle names = *openDir(root() / "names");
  // The order is that of unsigned byte values: "10" comes before "9", capitals before "_" and
  // small letters, and the byte C3 after all ASCII. Compared as signed bytes, C3 would be negative
  // and come first.
  const std::vector<std::string> expected = {".hidden", "10", "9", "B", "Z", "_", "a", "b", "\xC3\xA4"};
  EXPECT_EQ(*listDir(names), expected);
  EXPECT_EQ(*listDir(dir_, "linkdir-in"), std::vector<std::string>{"deep.txt"});
  EXPECT_TRUE(isNotExist(listDir(dir_, "missing").error()));
  EXPECT_TRUE(syncDir(names));
  const Result<fileSystemFlush> flush = fileSystemFlush::open(dir_);
  ASSERT_TRUE(flush) << "a handle opened for paths only flushes its file system too";
  EXPECT_TRUE(flush->run());
  // A closed handle is refused already when the flush is opened, not when it is run, and the
  // message still names the folder the handle had.
  dirHandle closed = *openDir(root() / "names");
  ASSERT_TRUE(closed.close());
  const Result<fileSystemFlush> unopened = fileSystemFlush::open(closed);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error().message(),
            "Dokončenie zápisu " + (root() / "names").native() + ": súbor nie je otvorený (Bad file descriptor)");
}

TEST_F(dirTest, HandlesOpenAndNameTheirFolders) {
  dirHandle sub = *openSubdir(dir_, "sub");
  EXPECT_EQ(sub.path(), inside_.native() + "/sub");
  EXPECT_EQ(statAt(sub, "deep.txt")->Size, 4);
  // file.txt lies within dir_, but a handle on sub draws its own boundary, so ".." may not climb
  // back to the folder it was opened from.
  EXPECT_FALSE(statAt(sub, "../file.txt")) << "a subfolder handle is confined to the subfolder";
  dirHandle same = *openSubdir(dir_, ".");
  EXPECT_EQ(lstatAt(same, ".")->Identity, lstatAt(dir_, ".")->Identity);
  EXPECT_FALSE(openSubdir(dir_, "file.txt"));

  auto notFolder = openDir(inside_ / "file.txt");
  ASSERT_FALSE(notFolder);
  EXPECT_EQ(notFolder.error().message(),
            "Otvorenie " + (inside_ / "file.txt").native() + ": nie je to priečinok (Not a directory)");
  // The one unconfined entry point follows links in the path it is given.
  EXPECT_TRUE(openDir(inside_ / "linkdir-out"));
  // The handle keeps its folder even when the folder is renamed afterwards.
  fs::rename(inside_, root() / "renamed");
  // The lookup starts from the open folder and not from its stored path, which no longer exists
  // after the rename.
  EXPECT_EQ(statAt(dir_, "file.txt")->Size, 6);
  ASSERT_TRUE(sub.close());
  // Closing a second time is reported as a failure, not quietly accepted.
  EXPECT_FALSE(sub.close());
}

TEST_F(dirTest, OperationsNameWhatTheyDo) {
  // Failures of creating, opening, renaming and flushing inside a handle name these operations,
  // which is how a failing target storage is told apart from a failing source.
  struct opCase {
    const char* op;
    std::function<Result<>()> run;
  };
  // Every case fails because "missing" does not exist, either as the entry itself or as the parent
  // of x, so one code and one path prefix serve for all. For the rename this also fixes that the
  // error carries the source path and not the target.
  const std::vector<opCase> cases = {
      {"openat", [&] { return testing::outcome(createExclusive(dir_, "missing/x")); }},
      {"openat", [&] { return testing::outcome(openRead(dir_, "missing")); }},
      {"mkdirat", [&] { return makeDir(dir_, "missing/x"); }},
      {"renameat", [&] { return renameNoReplace(dir_, "missing", dir_, "x"); }},
      {"fstatat", [&] { return testing::outcome(lstatAt(dir_, "missing")); }},
      {"unlinkat", [&] { return removeFile(dir_, "missing"); }},
  };
  for (const opCase& c : cases) {
    auto result = c.run();
    ASSERT_FALSE(result) << c.op;
    const systemError* sys = as<systemError>(result.error());
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->Op, c.op) << result.error().message();
    EXPECT_EQ(sys->Code, ENOENT) << result.error().message();
    EXPECT_TRUE(sys->Path.starts_with(inside_.native() + "/missing")) << sys->Path;
  }
}

}  // namespace
}  // namespace custodex
