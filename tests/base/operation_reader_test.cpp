/*
 * Checks a reader that wraps another one, reports the size of each block through a callback and
 * refuses to read once its context is cancelled. Real files and a call counter show how often the
 * source was really touched. Most cases drive the reader directly or through copyBytes, with a
 * memory writer showing what got through.
 */
#include "base/operation_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "testing/temp_folder.hpp"

namespace custodex {
namespace {

constexpr std::size_t kMiB = 1 << 20;

// A file in a fresh temporary folder, removed with it.
class TempFile {
 public:
  explicit TempFile(std::size_t size) {
    dir_ = testing::makeTempFolder("custodex-ui-");
    path_ = dir_ / "data.bin";
    std::ofstream out(path_, std::ios::binary);
    std::vector<char> block(kMiB);
    // Writes whole blocks and cuts the last one: for 3 MiB + 123 bytes the fourth write is 123
    // bytes long. A size of 0 leaves an empty file.
    for (std::size_t done = 0; done < size; done += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((done + i) * 7);
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
    }
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// Reads a real file and counts how often it is asked to.
class CountingFileReader final : public Reader {
 public:
  explicit CountingFileReader(const std::filesystem::path& path) : in_(path, std::ios::binary) {
    if (!in_) throw std::runtime_error("open " + path.string());
  }
  Result<std::size_t> read(MutableByteView buffer) override {
    ++calls;
    in_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // A short read at the end of the file sets the fail bit but not the bad bit, so it is no error
    // here. The count tells how much arrived, and 0 means the end.
    if (in_.bad()) return makeSystemError("read", "data.bin", EIO);
    return static_cast<std::size_t>(in_.gcount());
  }
  int calls = 0;

 private:
  std::ifstream in_;
};

class FailingReader final : public Reader {
 public:
  explicit FailingReader(Error err) : err_(std::move(err)) {}
  Result<std::size_t> read(MutableByteView) override { return err_; }

 private:
  Error err_;
};

TEST(OperationReader, CountsEveryByteOfACopy) {
  const TempFile file(3 * kMiB + 123);
  CountingFileReader source(file.path());
  std::vector<std::int64_t> reports;
  operationReader reader(Context{}, source, [&](std::int64_t n) { reports.push_back(n); });
  MemoryWriter sink;
  Bytes buffer(kMiB);
  const Result<std::int64_t> copied = copyBytes(sink, reader, -1, buffer);
  ASSERT_TRUE(copied.has_value()) << copied.error().message();
  EXPECT_EQ(*copied, std::int64_t{3 * kMiB + 123});
  // The final read at the end of the file returns 0 bytes and is not reported.
  EXPECT_EQ(reports, (std::vector<std::int64_t>{kMiB, kMiB, kMiB, 123}));
  // Three full blocks, one of 123 bytes and the empty read that tells copyBytes the source has
  // ended.
  EXPECT_EQ(source.calls, 5);
  EXPECT_EQ(sink.data.size(), 3 * kMiB + 123);
}

TEST(OperationReader, CancelDuringACopyStopsAtTheNextRead) {
  const TempFile file(4 * kMiB);
  CountingFileReader source(file.path());
  Context ctx;
  std::int64_t reported = 0;
  // The user presses "Zrušiť" while the first block is being handled.
  operationReader reader(ctx, source, [&](std::int64_t n) {
    reported += n;
    ctx.cancel();
  });
  MemoryWriter sink;
  Bytes buffer(kMiB);
  const Result<std::int64_t> copied = copyBytes(sink, reader, -1, buffer);
  ASSERT_FALSE(copied.has_value());
  EXPECT_TRUE(is(copied.error(), errContextCanceled));
  EXPECT_EQ(source.calls, 1);
  EXPECT_EQ(reported, std::int64_t{kMiB});
  // The cancel came from the callback, after the first block had been read. That block is still
  // delivered and written; only the next read is refused, so one call, one report and 1 MiB agree.
  EXPECT_EQ(sink.data.size(), kMiB);

  // Every later read is refused the same way without touching the file.
  const Result<std::size_t> again = reader.read(buffer);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().sameAs(errContextCanceled));
  EXPECT_EQ(source.calls, 1);
}

TEST(OperationReader, CancelledBeforeTheFirstReadReadsNothing) {
  const TempFile file(10);
  CountingFileReader source(file.path());
  Context ctx;
  ctx.cancel();
  bool called = false;
  operationReader reader(ctx, source, [&](std::int64_t) { called = true; });
  Bytes buffer(16);
  const Result<std::size_t> r = reader.read(buffer);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is(r.error(), errContextCanceled));
  // The context is checked before the source is asked, so a cancelled operation does not even
  // begin to read.
  EXPECT_EQ(source.calls, 0);
  EXPECT_FALSE(called);
}

TEST(OperationReader, PassesTheUnderlyingErrorUnchanged) {
  const Error failure = makeSystemError("read", "/media/disk/a.tar", EIO);
  FailingReader source(failure);
  bool called = false;
  operationReader reader(Context{}, source, [&](std::int64_t) { called = true; });
  Bytes buffer(16);
  const Result<std::size_t> r = reader.read(buffer);
  ASSERT_FALSE(r.has_value());
  // Stricter than a search through wrapping: the reader must return the source's error itself,
  // with no text of its own added and no report made.
  EXPECT_TRUE(r.error().sameAs(failure));
  EXPECT_FALSE(called);
}

TEST(OperationReader, WorksWithoutACallback) {
  const std::string text = "obsah";
  MemoryReader source(asBytes(text));
  operationReader reader(Context{}, source);
  Bytes buffer(16);
  const Result<std::size_t> r = reader.read(buffer);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, text.size());
  EXPECT_EQ(asText(ByteView(buffer).first(*r)), text);
}

}  // namespace
}  // namespace custodex
