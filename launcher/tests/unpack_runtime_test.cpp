/*
 * Runs unpackRuntime on archives built in memory and checks the files, the mode bits and the error
 * texts that result. Each unpacking goes into a folder "target" inside a scratch folder, so
 * anything written beside the target shows up when the scratch folder is listed. One test covers a
 * good archive, a table-driven one covers damaged and refused archives, and the last two prepare
 * the target with a file or with links beforehand.
 */
#include "core/unpack_runtime.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "scratch.hpp"
#include "tar_fixture.hpp"
#include "testing/files.hpp"

namespace custodex::launcher {
namespace {

using custodex::testing::contentOf;
using custodex::testing::namesIn;
using custodex::testing::readFile;
using testing::archiveOf;
using testing::scratchFolder;
using testing::tarItem;

// The span only borrows the string, which must live until the unpacking returns.
std::span<const std::byte> bytesOf(const std::string& data) { return std::as_bytes(std::span(data)); }

// lstat reports on a link itself rather than on what it points to. The mask drops the file type
// but keeps the set-id and sticky bits, so an unexpected one fails the comparison.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.native());
  return st.st_mode & 07777;
}

// Group and other bits are expected to vanish while the owner's stay: 0666 becomes 0600, 0444
// becomes 0400, 0640 becomes 0600.
TEST(UnpackRuntime, GoodArchiveKeepsContentAndOnlyTheOwnersBits) {
  scratchFolder scratch;
  const std::filesystem::path target = scratch / "target";
  std::filesystem::create_directory(target);
  // The odd 17 bytes leave the last block partly filled, so the file ends in 495 bytes of padding
  // that must not reach the disk.
  const std::string big = contentOf(3 * 1024 * 1024 + 17, 7);
  const std::string longName(90, 'n');
  // The prefix has 121 bytes and the name 90, so the full path is too long for the 100-byte name
  // field and has to be joined from both fields.
  const std::string longPrefix = std::string(60, 'p') + "/" + std::string(60, 'q');
  const std::string archive = archiveOf({
      {.Name = "d/", .Type = '5', .Mode = 0755},
      {.Name = "d/run", .Mode = 0755, .Content = "#!/bin/sh\n"},
      {.Name = "top.txt", .Mode = 0666, .Content = "top"},
      {.Name = "ro", .Mode = 0444, .Content = "read only"},
      {.Name = "deep/er/file", .Mode = 0640, .Content = big},
      {.Name = "d/../dotdot.txt", .Mode = 0644, .Content = "stays inside"},
      {.Name = longName, .Mode = 0600, .Content = "long", .Prefix = longPrefix},
      {.Name = "empty", .Type = '\0', .Mode = 0600, .Content = ""},
  });

  const Result<> unpacked = unpackRuntime(bytesOf(archive), target);

  ASSERT_TRUE(unpacked) << unpacked.error().Text;
  EXPECT_EQ(readFile(target / "d/run"), "#!/bin/sh\n");
  EXPECT_EQ(readFile(target / "top.txt"), "top");
  EXPECT_EQ(readFile(target / "ro"), "read only");
  EXPECT_EQ(readFile(target / "deep/er/file"), big);
  EXPECT_EQ(readFile(target / "dotdot.txt"), "stays inside");
  EXPECT_EQ(readFile(target / longPrefix / longName), "long");
  EXPECT_EQ(readFile(target / "empty"), "");
  // "deep" and "deep/er" have no entries of their own; as parents made on the way they must be
  // closed to others too.
  const std::vector<std::pair<std::string, unsigned>> modes = {
      {"d", 0700},    {"d/run", 0700},   {"top.txt", 0600},      {"ro", 0400},
      {"deep", 0700}, {"deep/er", 0700}, {"deep/er/file", 0600}, {"empty", 0600}};
  for (const auto& [name, mode] : modes) EXPECT_EQ(modeOf(target / name), mode) << name;
  EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"target"});
}

// Archive is a function because the absolute-path case needs the scratch folder's path, which
// exists only once the loop has made it.
struct damagedCase {
  std::string Label;
  std::function<std::string(const std::filesystem::path& scratch)> Archive;
  std::string Expected;  // the whole error text, or with Contains a part of it
  bool Contains = false;
};

// Valid as it stands, so a failure comes only from the damage a case does to the compressed bytes.
std::string goodArchive() {
  return archiveOf({{.Name = "bin/custodex", .Mode = 0755, .Content = contentOf(70000, 3)},
                    {.Name = "lib/x.so", .Content = "library"}});
}

// fromEnd starts at 1 for the last byte and must not exceed the size. XOR with a nonzero value
// changes the byte whatever it was. In the eight-byte trailer, 8 hits the first CRC byte and 2 the
// third byte of the length.
std::string flipByteFromEnd(std::string archive, std::size_t fromEnd) {
  archive[archive.size() - fromEnd] = static_cast<char>(archive[archive.size() - fromEnd] ^ 0x5a);
  return archive;
}

// The tested item comes second, so the refusal has to work after an ordinary entry has already
// been read.
std::string withFile(tarItem item) { return archiveOf({{.Name = "first", .Content = "first"}, std::move(item)}); }

TEST(UnpackRuntime, DamagedOrHostileArchivesFailAndWriteNothingOutside) {
  // "a/../../x" goes one level down and two up, ending beside the target, while "a/.." ends at the
  // target itself. The NUL case passes its length of 10 explicitly, since the string would
  // otherwise stop at the NUL and lose the climbing part.
  const std::vector<damagedCase> cases = {
      {"parent", [](auto&) { return withFile({.Name = "../x", .Content = "out"}); }, kUnsafeRuntimePath},
      {"climbs back out", [](auto&) { return withFile({.Name = "a/../../x", .Content = "out"}); }, kUnsafeRuntimePath},
      {"absolute",
       [](const std::filesystem::path& scratch) {
         // The absolute path points into the scratch folder, so a file written there would appear
         // in the listing below and be removed with the folder.
         return withFile({.Name = (scratch / "x").native(), .Content = "out"});
       },
       kUnsafeRuntimePath},
      {"empty name", [](auto&) { return withFile({.Name = "", .Content = "out"}); }, kUnsafeRuntimePath},
      {"NUL in name", [](auto&) { return withFile({.Name = std::string("x\0/../../y", 10), .Content = "out"}); },
       kUnsafeRuntimePath},
      {"the folder itself as a file", [](auto&) { return withFile({.Name = "a/..", .Content = "out"}); },
       kUnsafeRuntimePath},
      {"hard link", [](auto&) { return withFile({.Name = "x", .Type = '1'}); }, kUnsupportedRuntimeEntry},
      {"symbolic link", [](auto&) { return withFile({.Name = "x", .Type = '2'}); }, kUnsupportedRuntimeEntry},
      {"character device", [](auto&) { return withFile({.Name = "x", .Type = '3'}); }, kUnsupportedRuntimeEntry},
      {"fifo", [](auto&) { return withFile({.Name = "x", .Type = '6'}); }, kUnsupportedRuntimeEntry},
      {"pax header", [](auto&) { return withFile({.Name = "x", .Type = 'x'}); }, kUnsupportedRuntimeEntry},
      {"GNU long name", [](auto&) { return withFile({.Name = "x", .Type = 'L'}); }, kUnsupportedRuntimeEntry},
      {"bad header checksum", [](auto&) { return withFile({.Name = "x", .Content = "c", .BadChecksum = true}); },
       "runtime archive: bad header checksum"},
      // The gzip trailer: CRC-32 in the last eight bytes' first half, the length in the second.
      {"gzip CRC", [](auto&) { return flipByteFromEnd(goodArchive(), 8); }, "incorrect data check", true},
      {"gzip length", [](auto&) { return flipByteFromEnd(goodArchive(), 2); }, "incorrect length check", true},
      {"truncated stream",
       [](auto&) {
         std::string a = goodArchive();
         // Half of the stream is missing, so the input runs out before the compressed data ends.
         return a.substr(0, a.size() / 2);
       },
       "unexpected end", true},
      {"trailer cut off",
       [](auto&) {
         std::string a = goodArchive();
         // The compressed data and the CRC are complete; only the four length bytes are gone.
         return a.substr(0, a.size() - 4);
       },
       "unexpected end", true},
  };
  for (const damagedCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new folder per case keeps one case's leftovers from hiding or causing another's result.
    scratchFolder scratch;
    const std::filesystem::path target = scratch / "target";
    std::filesystem::create_directory(target);
    const std::string archive = c.Archive(scratch.path());

    const Result<> unpacked = unpackRuntime(bytesOf(archive), target);

    // A fatal assertion leaves the whole test, so the cases after an archive that was wrongly
    // accepted do not run. It also guards the reads of error() below.
    ASSERT_FALSE(unpacked);
    if (c.Contains) {
      EXPECT_NE(unpacked.error().Text.find(c.Expected), std::string::npos) << unpacked.error().Text;
    } else {
      EXPECT_EQ(unpacked.error().Text, c.Expected);
    }
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"target"});
    std::error_code ec;
    // Only the refused name is checked; "first", which precedes it in many cases, may or may not
    // remain in the target.
    EXPECT_FALSE(std::filesystem::exists(target / "x", ec)) << "the refused entry was written";
  }
}

// A name already taken must make the unpacking fail with the old content intact.
TEST(UnpackRuntime, ExistingFileIsNotOverwritten) {
  scratchFolder scratch;
  const std::filesystem::path target = scratch / "target";
  std::filesystem::create_directory(target);
  custodex::testing::writeFile(target / "top.txt", "old");

  // The temporary archive lives until the end of this statement, long enough for the span taken
  // from it.
  const Result<> unpacked = unpackRuntime(bytesOf(archiveOf({{.Name = "top.txt", .Content = "new"}})), target);

  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().Text.find("file exists"), std::string::npos) << unpacked.error().Text;
  EXPECT_EQ(readFile(target / "top.txt"), "old");
}

// The links stand in both places an entry could meet one: as a parent folder ("lib") and as the
// file itself ("file").
TEST(UnpackRuntime, LinkInTheFolderIsNotFollowed) {
  scratchFolder scratch;
  const std::filesystem::path target = scratch / "target";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(scratch / "outside");
  std::filesystem::create_directory_symlink(scratch / "outside", target / "lib");
  // The link dangles on purpose: opening it for creation and following it would make "file" appear
  // in the outside folder.
  std::filesystem::create_symlink(scratch / "outside/file", target / "file");

  for (const std::string name : {"lib/x.so", "file"}) {
    SCOPED_TRACE(name);
    const Result<> unpacked = unpackRuntime(bytesOf(archiveOf({{.Name = name, .Content = "payload"}})), target);
    ASSERT_FALSE(unpacked);
    // Checked after each name, so the trace tells which of the two links was followed.
    EXPECT_TRUE(namesIn(scratch / "outside").empty());
  }
}

}  // namespace
}  // namespace custodex::launcher
