// Our streams against the real tools: GNU tar, bsdtar and Python's tarfile must list and extract what
// we write byte for byte, and our reader must read what they write.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/tar/tar_reader.hpp"
#include "formats/tar/tar_writer.hpp"
#include "tar_test_support.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using tartest::contentOf;
using tartest::readEntryData;
using tartest::TempDir;

// A folder keeps Content empty. treeOf gives folders that no item names a ModTime of 0, so folder
// times take no part in comparisons.
struct node {
  bool Directory = false;
  std::string Content;
  std::int64_t ModTime = 0;
};
using tree = std::map<std::string, node>;  // by "/"-separated name

// The count is of whole strings, not bytes: "ďaleký-" is 9 bytes in UTF-8, so 15 times it makes a
// path component of 135 bytes.
std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// ASSERT_EQ returns from this helper only, not from the test that called it, so the caller goes on
// to its comparisons, which then report what is missing.
void run(const std::string& program, const std::vector<std::string>& args) {
  setenv("LC_ALL", "C.UTF-8", 1);  // the tools print and store names as UTF-8
  const auto result = testing::runProcess(program, args);
  ASSERT_EQ(result.status, 0) << program << ": " << result.err;
}

// Returns a value, so it has to use EXPECT_EQ: gtest's ASSERT_ macros work only in functions that
// return void. After a failure the caller gets whatever the tool printed.
std::string output(const std::string& program, const std::vector<std::string>& args) {
  setenv("LC_ALL", "C.UTF-8", 1);
  const auto result = testing::runProcess(program, args);
  EXPECT_EQ(result.status, 0) << program << ": " << result.err;
  return result.out;
}

// A final newline adds no empty line: "a\nb\n" gives two strings, and empty text gives none. Names
// must therefore hold no newline of their own.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What a folder holds, by name relative to it; regular files and folders only.
tree walk(const fs::path& root) {
  tree out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).generic_string();
    struct stat st {};
    // lstat rather than stat, so that a symbolic link is seen as itself and fails the next check
    // instead of passing as its target.
    EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) << name;
    node n;
    n.Directory = S_ISDIR(st.st_mode);
    if (!n.Directory) n.Content = tartest::readFile(e.path());
    n.ModTime = st.st_mtime;
    // The map sorts by name, so the order in which the file system returns entries does not
    // matter.
    out[name] = n;
  }
  return out;
}

void expectSameTree(const tree& got, const tree& want, bool compareFileTimes) {
  std::vector<std::string> gotNames, wantNames;
  for (const auto& [name, n] : got) gotNames.push_back(name);
  for (const auto& [name, n] : want) wantNames.push_back(name);
  // Fatal, because the loop below calls got.at for the wanted names, which throws for a name that
  // is absent.
  ASSERT_EQ(gotNames, wantNames);
  for (const auto& [name, n] : want) {
    SCOPED_TRACE(name);
    const node& g = got.at(name);
    EXPECT_EQ(g.Directory, n.Directory);
    EXPECT_EQ(g.Content.size(), n.Content.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print contents of a megabyte; the
    // line above already reports differing sizes.
    EXPECT_TRUE(g.Content == n.Content);
    // Folder times are left out even when file times count, since the wanted tree holds 0 for
    // folders that are only implied.
    if (compareFileTimes && !n.Directory) {
      EXPECT_EQ(g.ModTime, n.ModTime);
    }
  }
}

struct item {
  tarHeader Header;
  std::string Data;
};

// Names that stretch every rule of the layout.
std::vector<item> awkwardItems() {
  std::vector<item> items;
  std::uint32_t seed = 0;
  // The size goes both into the header and into contentOf, so header and data agree. Raising the
  // seed for each file gives each its own content, and a mix-up between entries shows.
  const auto addFile = [&](const std::string& name, std::size_t size, std::int64_t mtime = 1700000000) {
    items.push_back(
        {{name, static_cast<std::int64_t>(size), 0600, mtime, tarEntryType::regular}, contentOf(size, ++seed)});
  };
  const auto addFolder = [&](const std::string& name) {
    items.push_back({{name, 0, 0700, 1700000000, tarEntryType::directory}, ""});
  };
  addFolder("Dokumenty");
  addFolder("Dokumenty/Účtovníctvo 2024");
  addFile("Dokumenty/Účtovníctvo 2024/faktúra č. 1 – ľščťžýáíé ÔÄ.pdf", 513);
  // Sizes around the 512-byte block: 0 and 512 need no padding, 511 needs one byte, 513 needs 511
  // bytes.
  addFile("Dokumenty/prázdny.txt", 0);
  addFile("Dokumenty/a511.bin", 511);
  addFile("Dokumenty/a512.bin", 512);
  addFile("Dokumenty/a513.bin", 513);
  // 150 bytes of ASCII: too long for the 100-byte name field, but it splits at the second slash
  // into a prefix of 121 bytes and a name of 28.
  addFile(std::string(60, 'p') + "/" + std::string(60, 'q') + "/" + std::string(28, 'r'), 1000);
  // Two components of 135 bytes each make the whole name 305 bytes long, more than ustar's prefix
  // and name fields hold together.
  const std::string far = repeat("ďaleký-", 15);
  addFile("Dlhé názvy/" + far + "/" + far + "/posledný súbor.txt", 700);
  // No slash splits this one for ustar: the last component alone has 143 bytes, over the 100 of
  // the name field.
  addFile("ascii/" + std::string(150, 'a') + "/" + std::string(143, 'b'), 1);
  // 127 * 2 + 1 = 255 bytes, the longest single file name that common Linux file systems take.
  addFile("d/" + repeat("ž", 127) + "x", 2);
  std::string deep = "hlboko";
  for (int i = 0; i < 50; ++i) deep += "/ú" + std::to_string(i);
  // Only the deepest folder gets an entry, so the tools have to create its parents themselves, and
  // treeOf has to add them to the wanted tree.
  addFolder(deep);
  addFile(deep + "/dno.txt", 10);
  // Times at the edges of the octal field: -1 has no octal form there, and 8589934592 is 8^11, one
  // more than eleven octal digits can express.
  addFile("časy/starý.txt", 3, -1);
  addFile("časy/budúci.txt", 3, 8589934592);
  addFile("časy/veľký.bin", (1 << 20) + 3, 0);
  return items;
}

// The tree the items describe, with the folders their names imply.
tree treeOf(const std::vector<item>& items) {
  tree out;
  for (const item& i : items) {
    // Visits the slashes from left to right, so "a/b/c" adds "a" and then "a/b". try_emplace
    // leaves a folder alone when an earlier item already described it.
    for (std::size_t slash = i.Header.Name.find('/'); slash != std::string::npos;
         slash = i.Header.Name.find('/', slash + 1))
      out.try_emplace(i.Header.Name.substr(0, slash), node{true, "", 0});
    // Assigns rather than emplaces, so an item's own entry replaces a folder that an earlier name
    // only implied.
    out[i.Header.Name] = {i.Header.Type == tarEntryType::directory, i.Data, i.Header.ModTime};
  }
  return out;
}

void writeArchive(const fs::path& path, const std::vector<item>& items) {
  tartest::FileWriter file(path);
  tarWriter writer(file);
  for (const item& i : items) {
    ASSERT_TRUE(writer.writeHeader(i.Header));
    ASSERT_TRUE(writer.write(asBytes(i.Data)));
  }
  ASSERT_TRUE(writer.close());
}

// Names are printed in hex so that spaces and non-ASCII bytes cannot upset the comparison line by
// line. int() is there because tarfile gives times from pax records as floats. The same run also
// extracts into the second argument.
const char* const kPythonList = R"(
import sys, tarfile
with tarfile.open(sys.argv[1]) as t:
    for m in t.getmembers():
        print(m.name.encode("utf-8", "surrogateescape").hex(), m.size, int(m.mtime), m.type.decode())
    t.extractall(sys.argv[2])
)";

TEST(TarInterop, ToolsListAndExtractOurStreams) {
  TempDir dir;
  const std::vector<item> items = awkwardItems();
  const fs::path archive = dir.path() / u8"balík.tar";
  writeArchive(archive, items);
  ASSERT_EQ(fs::file_size(archive) % 512, 0u);
  const tree want = treeOf(items);
  std::vector<std::string> names;
  for (const item& i : items) names.push_back(i.Header.Name);

  {
    SCOPED_TRACE("GNU tar");
    // The literal style stops GNU tar from escaping special characters. Listings are compared in
    // archive order, and a "/" added after a folder's name would fail, as names holds none.
    EXPECT_EQ(lines(output("tar", {"--quoting-style=literal", "-tf", archive})), names);
    fs::create_directory(dir.path() / "gnu");
    run("tar", {"-xf", archive, "-C", dir.path() / "gnu"});
    expectSameTree(walk(dir.path() / "gnu"), want, true);
  }
  {
    SCOPED_TRACE("bsdtar");
    EXPECT_EQ(lines(output("bsdtar", {"-tf", archive})), names);
    fs::create_directory(dir.path() / "bsd");
    run("bsdtar", {"-xf", archive, "-C", dir.path() / "bsd"});
    expectSameTree(walk(dir.path() / "bsd"), want, true);
  }
  {
    SCOPED_TRACE("Python tarfile");
    const std::vector<std::string> listed =
        lines(output("python3", {"-c", kPythonList, archive, dir.path() / "python"}));
    // Fatal, because the loop indexes listed by the positions of items.
    ASSERT_EQ(listed.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const tarHeader& h = items[i].Header;
      const char type = h.Type == tarEntryType::directory ? '5' : '0';
      EXPECT_EQ(listed[i], hexEncode(asBytes(h.Name)) + " " + std::to_string(h.Size) + " " + std::to_string(h.ModTime) +
                               " " + type);
    }
    // File times are not compared after this extraction; the listing above has already matched
    // each item's time.
    expectSameTree(walk(dir.path() / "python"), want, false);
  }
}

void setModTime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A source folder "koreň" for the tools to archive. Plain ustar cannot hold names beyond 256 bytes
// or times before 1970, so those are left out for it.
void makeSourceTree(const fs::path& parent, bool ustarLimits) {
  const fs::path root = parent / u8"koreň";
  std::uint32_t seed = 100;
  const auto add = [&](const std::string& name, std::size_t size) {
    tartest::writeFile(root / name, contentOf(size, ++seed));
    // The 0.75 s fraction gives formats that store fractions something to write. walk sees whole
    // seconds only, so the reader has to drop the fraction to match.
    setModTime(root / name, 1700000000 + seed, 750000000);
  };
  add("Účty/faktúra č. 1 – ľščť.pdf", 513);
  add("prázdny", 0);
  add("a511", 511);
  add("a512", 512);
  // With "koreň/" in front this is 149 bytes, which still fits ustar as a prefix of 128 bytes and
  // a name of 20.
  add(std::string(60, 'p') + "/" + std::string(60, 'q') + "/" + std::string(20, 'r'), 1000);
  add("veľký.bin", (1 << 20) + 3);
  std::string deep = "hlboko";
  for (int i = 0; i < 12; ++i) deep += "/ú" + std::to_string(i);
  add(deep + "/dno.txt", 10);
  if (!ustarLimits) {
    const std::string far = repeat("ďaleký-", 15);
    add(far + "/" + far + "/posledný súbor.txt", 700);
    add("starý.txt", 3);
    // Has to follow add, which has just given the file a time after 1970.
    setModTime(root / u8"starý.txt", -5, 0);
  }
}

// Everything our reader finds in an archive; folders by their name without the trailing "/".
Result<tree> readTree(const fs::path& archive) {
  tartest::FileReader file(archive);
  tarReader reader(file);
  tree out;
  // The loop ends at the empty optional that marks the end of the archive; an error leaves
  // readTree through TRY instead.
  while (auto entry = TRY(reader.next())) {
    std::string name = entry->Header.Name;
    const bool folder = entry->Header.Type == tarEntryType::directory;
    EXPECT_TRUE(folder || entry->Header.Type == tarEntryType::regular) << name;
    // Tools may store folders as "name/", while walk yields "name"; without this the keys would
    // not match.
    if (folder && name.ends_with('/')) name.pop_back();
    out[name] = {folder, TRY(readEntryData(reader)), entry->Header.ModTime};
  }
  return out;
}

TEST(TarInterop, ReaderReadsTheToolsArchives) {
  struct toolCase {
    std::string Label;
    std::string Program;
    std::vector<std::string> Options;
    bool UstarLimits;
  };
  const std::vector<toolCase> cases = {
      {"GNU tar posix", "tar", {"--format=posix"}, false},
      {"GNU tar ustar", "tar", {"--format=ustar"}, true},
      {"bsdtar", "bsdtar", {}, false},
      {"bsdtar ustar", "bsdtar", {"--format=ustar"}, true},
  };
  for (const toolCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    makeSourceTree(dir.path(), c.UstarLimits);
    const fs::path archive = dir.path() / u8"archív.tar";
    std::vector<std::string> args = c.Options;
    // -C comes before "koreň" so that the tool changes folder first and stores names starting with
    // "koreň/" rather than the temporary path.
    for (const std::string& a :
         {std::string("-cf"), archive.string(), std::string("-C"), dir.path().string(), std::string("koreň")})
      args.push_back(a);
    run(c.Program, args);
    const auto got = readTree(archive);
    ASSERT_TRUE(got) << got.error().message();
    tree want;
    // The wanted tree is read back from the disk, so it holds the times that the tool saw when
    // archiving.
    for (const auto& [name, n] : walk(dir.path() / u8"koreň")) want["koreň/" + name] = n;
    // walk lists only what lies below its root, so the root's own entry is added here. Its time of
    // 0 is not compared, as it is a folder.
    want["koreň"] = {true, "", 0};
    expectSameTree(*got, want, true);
  }
}

TEST(TarInterop, ReaderReportsTheOtherEntryTypesOfGnuTar) {
  TempDir dir;
  const fs::path src = dir.path() / "zdroj";
  tartest::writeFile(src / u8"súbor", "obsah");
  fs::create_symlink("súbor", src / "odkaz");
  fs::create_hard_link(src / u8"súbor", src / u8"pevný");
  ASSERT_EQ(mkfifo((src / u8"rúra").c_str(), 0600), 0);
  tartest::writeFile(src / "riedky", "");
  // Growing an empty file to 3 MiB leaves it without stored data, which --sparse then archives as
  // a hole.
  fs::resize_file(src / "riedky", 3 << 20);
  const fs::path archive = dir.path() / "typy.tar";
  run("tar", {"--format=posix", "--sparse", "-cf", archive, "-C", dir.path(), "zdroj"});

  tartest::FileReader file(archive);
  tarReader reader(file);
  std::map<tarEntryType, std::vector<tarEntry>> byType;
  for (;;) {
    auto entry = reader.next();
    ASSERT_TRUE(entry) << entry.error().message();
    if (!*entry) break;
    // The data is never read here; the next call of next() has to skip it.
    byType[(*entry)->Header.Type].push_back(**entry);
  }
  // operator[] creates an empty vector for a type that never came, so a missing entry fails this
  // check before index 0 is used.
  ASSERT_EQ(byType[tarEntryType::symbolicLink].size(), 1u);
  EXPECT_EQ(byType[tarEntryType::symbolicLink][0].Header.Name, "zdroj/odkaz");
  EXPECT_EQ(byType[tarEntryType::symbolicLink][0].LinkName, "súbor");
  // Which of the two names becomes the link depends on the folder's order.
  ASSERT_EQ(byType[tarEntryType::hardLink].size(), 1u);
  ASSERT_EQ(byType[tarEntryType::regular].size(), 1u);
  // A set, because either name may be the link and the other its target.
  const std::set<std::string> pair = {byType[tarEntryType::hardLink][0].Header.Name,
                                      byType[tarEntryType::hardLink][0].LinkName};
  EXPECT_EQ(pair, (std::set<std::string>{"zdroj/súbor", "zdroj/pevný"}));
  EXPECT_EQ(byType[tarEntryType::regular][0].Header.Name, byType[tarEntryType::hardLink][0].LinkName);
  ASSERT_EQ(byType[tarEntryType::fifo].size(), 1u);
  EXPECT_EQ(byType[tarEntryType::fifo][0].Header.Name, "zdroj/rúra");
  // GNU's pax form of a sparse file holds a map, not the file's bytes.
  EXPECT_EQ(byType[tarEntryType::sparse].size(), 1u);

  // GNU's own format carries a long name in a separate "L" entry.
  const fs::path longName = dir.path() / u8"dlhé" / std::string(200, 'n');
  // A single component of 200 bytes has no slash to split at and exceeds the 100-byte name field.
  tartest::writeFile(longName, "x");
  const fs::path gnuArchive = dir.path() / "gnu.tar";
  run("tar", {"--format=gnu", "-cf", gnuArchive, "-C", dir.path(), fs::path(u8"dlhé") / std::string(200, 'n')});
  tartest::FileReader gnuFile(gnuArchive);
  tarReader gnuReader(gnuFile);
  const auto first = gnuReader.next();
  ASSERT_TRUE(first && *first);
  // The "L" entry stands before the header of the file it names, so it has to be the first thing
  // the reader reports.
  EXPECT_EQ((*first)->Header.Type, tarEntryType::gnuLongName);
}

}  // namespace
}  // namespace custodex
