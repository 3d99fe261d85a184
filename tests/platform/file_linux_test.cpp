/*
 * Checks file handles and bare descriptor owners against real files in a scratch folder. The tests
 * act through the wrappers, then look at the outcome by another route where they can: file text
 * read back, stat, or fcntl on the raw descriptor number. Steps expected to succeed are
 * dereferenced directly, while expected failures are compared by kind, by recorded operation and
 * path, and by full message. Those messages join Slovak wording with the system's English error
 * text, so a change to either shows up here.
 */
#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>

#include "platform/paths.hpp"
#include "platform/scratch.hpp"

namespace custodex {
namespace {

using testing::readText;
using testing::writeText;
namespace fs = std::filesystem;

class fileTest : public testing::scratchTest {};

TEST_F(fileTest, WrittenBytesReadBackAcrossBlocks) {
  // More than one block of the size the program streams with, and not a multiple of it.
  Bytes data(3 * 1024 * 1024 + 17);
  // The bytes count up from 7 and wrap after 255, so byte i holds (7 + i) mod 256; data[5] is 12.
  std::iota(data.begin(), data.end(), std::uint8_t{7});
  const fs::path path = root() / "data.bin";
  {
    fileHandle out = *createExclusive(path);
    ASSERT_TRUE(out.write(data));
    ASSERT_TRUE(out.sync());
    ASSERT_TRUE(out.close());
  }
  fileHandle in = *openRead(path);
  EXPECT_EQ(*in.size(), static_cast<std::int64_t>(data.size()));
  // With 100 bytes more room than the file fills, readFull has to meet the end and return the
  // short count instead of failing. Resizing to that count makes the comparison cover the length
  // too.
  Bytes back(data.size() + 100);
  const std::size_t n = *readFull(in, back);
  back.resize(n);
  EXPECT_EQ(back, data);
  EXPECT_EQ(*in.read(back), 0u) << "the end is reported as 0 bytes";

  // readAt reads at the offset without moving the position.
  ASSERT_EQ(*in.seek(5), 5);
  Bytes part(10);
  EXPECT_EQ(*in.readAt(part, 1024 * 1024), 10u);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin() + 1024 * 1024));
  Bytes next(1);
  // If readAt had moved the position, this read would start at 1 MiB + 10 and give 17 instead of
  // 12.
  ASSERT_EQ(*in.read(next), 1u);
  EXPECT_EQ(next[0], data[5]);
  // Past the end it returns what is there.
  EXPECT_EQ(*in.readAt(part, static_cast<std::int64_t>(data.size()) - 4), 4u);
}

TEST_F(fileTest, SeekThenWriteFillsAtTheOffset) {
  const fs::path path = root() / "parts";
  fileHandle out = *createExclusive(path);
  // Writing the second half first leaves a four-byte gap at the start. The later write at 0 must
  // fill just that gap, neither appending nor cutting off the tail.
  ASSERT_TRUE(out.seek(4));
  ASSERT_TRUE(out.write(asBytes("tail")));
  ASSERT_TRUE(out.seek(0));
  ASSERT_TRUE(out.write(asBytes("head")));
  ASSERT_TRUE(out.close());
  EXPECT_EQ(readText(path), "headtail");
}

TEST_F(fileTest, InfoOfTheOpenFile) {
  const fs::path path = root() / "f";
  writeText(path, "12345");
  // The first entry, the access time, is left alone; the second sets the modification time. It has
  // to follow writeText, because writing would move that time again.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);

  fileHandle file = *openRead(path);
  const fileInfo info = *file.info();
  EXPECT_EQ(info.Type, fileType::regular);
  EXPECT_EQ(info.Size, 5);
  EXPECT_EQ(info.ModifiedSeconds, 1'700'000'000);
  EXPECT_EQ(info.ModifiedNanoseconds, 123'456'789);
  EXPECT_EQ(info.modifiedUnixNanoseconds(), 1'700'000'000'123'456'789);
  // Only the permission bits are expected; st_mode itself also carries the file type.
  EXPECT_EQ(info.Mode, 0640u);
  EXPECT_EQ(info.Identity.Device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(info.Identity.Inode, static_cast<std::uint64_t>(st.st_ino));
}

TEST_F(fileTest, CreatedFilesGetTheGivenMode) {
  // The mask belongs to the whole process, so it is fixed here and put back at the end. 022 takes
  // nothing from 0644, whereas an inherited 077 could cut it to 0600.
  const mode_t old = ::umask(022);
  for (std::uint32_t mode : {kFileMode, kExecutableMode, 0644u}) {
    const fs::path path = root() / ("m" + std::to_string(mode));
    fileHandle out = *createExclusive(path, mode);
    EXPECT_EQ(out.info()->Mode, mode);
    ASSERT_TRUE(out.close());
  }
  ::umask(old);
}

TEST_F(fileTest, ExclusiveCreateLeavesAnExistingFileUntouched) {
  const fs::path existing = root() / "existing";
  writeText(existing, "keep me");
  const fs::path target = root() / "target";
  writeText(target, "target");
  const fs::path link = root() / "link";
  fs::create_symlink(target, link);
  const fs::path dangling = root() / "dangling";
  fs::create_symlink(root() / "nowhere", dangling);

  // A link counts as an existing name even when it leads nowhere. A check that follows links would
  // take the dangling one for a free path.
  for (const fs::path& path : {existing, link, dangling}) {
    auto created = createExclusive(path);
    ASSERT_FALSE(created) << path;
    EXPECT_TRUE(isExist(created.error())) << created.error().message();
    EXPECT_EQ(created.error().message(),
              "Otvorenie " + path.native() + ": súbor alebo priečinok už existuje (File exists)");
  }
  EXPECT_EQ(readText(existing), "keep me");
  EXPECT_EQ(readText(target), "target");
  EXPECT_FALSE(fs::exists(root() / "nowhere")) << "a dangling link must not create its target";
}

TEST_F(fileTest, ErrorsCarryOperationPathAndSystemText) {
  const fs::path missing = root() / "x" / "y";
  auto opened = openRead(missing);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(),
            "Otvorenie " + missing.native() + ": súbor alebo priečinok neexistuje (No such file or directory)");
  EXPECT_TRUE(isNotExist(opened.error()));
  // The typed error keeps the operation as a plain system call name, so code can tell failures
  // apart without reading the translated message.
  const systemError* sys = as<systemError>(opened.error());
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->Op, "open");
  EXPECT_EQ(sys->Path, missing.native());

  // Writing to a file opened for reading names the write.
  writeText(root() / "r", "r");
  // The kernel answers a write on a read-only descriptor with EBADF, the same code as for a closed
  // one, hence the wording about a file that is not open.
  fileHandle in = *openRead(root() / "r");
  auto written = in.write(asBytes("x"));
  ASSERT_FALSE(written);
  EXPECT_EQ(as<systemError>(written.error())->Op, "write");
  EXPECT_EQ(written.error().message(),
            "Zápis do " + (root() / "r").native() + ": súbor nie je otvorený (Bad file descriptor)");
}

TEST_F(fileTest, CloseReportsAndOwnershipMoves) {
  const fs::path path = root() / "f";
  writeText(path, "x");
  fileHandle first = *openRead(path);
  // The raw number is kept to ask the kernel about it after the close. No file may be opened in
  // between, since the lowest free number is handed out again.
  const nativeHandle handle = first.native();
  fileHandle second = std::move(first);
  EXPECT_FALSE(first.isOpen());  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(second.native(), handle);
  ASSERT_TRUE(second.close());
  EXPECT_EQ(::fcntl(handle, F_GETFD), -1) << "the descriptor is really closed";
  // A second close is an error, not a silent success, and it still names the path that came along
  // with the move.
  auto again = second.close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Zatvorenie " + path.native() + ": súbor nie je otvorený (Bad file descriptor)");
}

TEST_F(fileTest, DescriptorClosedWhenItsOwnerGoesAway) {
  const int raw = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(raw, 0);
  {
    fileDescriptor owner(raw);
    fileDescriptor other;
    // The descriptor must stay open after the move and be closed once `other` leaves the block,
    // which the fcntl calls inside and after it check.
    other = std::move(owner);
    EXPECT_FALSE(owner.valid());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(::fcntl(raw, F_GETFD) >= 0, true);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);

  // Assigning over an owner closes what it held.
  const int a = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
  const int b = ::open(root().c_str(), O_RDONLY | O_DIRECTORY);
  fileDescriptor holder(a);
  // The temporary gives up b to holder, so its own destruction must not close b, while a has no
  // owner left and must be closed.
  holder = fileDescriptor(b);
  EXPECT_EQ(::fcntl(a, F_GETFD), -1);
  EXPECT_EQ(holder.get(), b);
  // release() hands the descriptor over without closing it.
  const int released = holder.release();
  EXPECT_GE(::fcntl(released, F_GETFD), 0);
  ::close(released);
}

TEST_F(fileTest, NamedPipeOpensWithoutWaitingForAWriter) {
  const fs::path pipe = root() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ::alarm(60);  // a regression would block forever; let it end the test program instead
  // A plain read-only open of a pipe waits until somebody opens it for writing, and nobody does
  // here.
  fileHandle in = *openRead(pipe);
  ::alarm(0);
  EXPECT_EQ(in.info()->Type, fileType::other);
}

}  // namespace
}  // namespace custodex
