// Verified writing on every system: new files with their content (and permissions where the system
// keeps them), taken names left alone, copies that notice a change of source or target, and a
// cancelled copy. Links, named pipes, permission bits of taken names, a file size limit and the
// kernel's own files are in verified_write_linux_test.cpp.
#include "media/verified_write.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "media/verified_write_testkit.hpp"

namespace custodex {
namespace {

using namespace verifiedtest;
using testing::modeOf;
using testing::readText;
using testing::utf8Name;
using testing::writeText;

// Runs the text, JSON and copy writers through one table, each on a name not yet taken, and
// compares the complete content and the mode.
TEST_F(verifiedWriteTest, WritesNewFilesWithTheirPermissions) {
  struct Case {
    const char* name;
    std::function<Result<>(const fs::path&)> write;
    std::string expected;
    std::uint32_t mode;
  };
  const fs::path source = root() / "source.bin";
  // Two full blocks and 17 bytes more, so that the copy has to repeat its block step and also
  // handle a short last block.
  const std::string large = randomText(2 * kBlock + 17);
  writeText(source, large);
  const Case cases[] = {
      {"text.txt", [](const fs::path& p) { return writeSynced(p, std::string_view("Ahoj, svet\n"), 0600); },
       "Ahoj, svet\n", 0600},
      {"empty.txt", [](const fs::path& p) { return writeSynced(p, std::string_view(), 0600); }, "", 0600},
      {"tool", [](const fs::path& p) { return writeSynced(p, std::string_view("#!"), 0700); }, "#!", 0700},
      {"record.json",
       [](const fs::path& p) {
         // No mode is passed here, yet the file is expected with 0600. Quotes inside the name are
         // escaped, while the accented letter stays as it is.
         return saveJSON(p, sampleRecord{"čaj \"zelený\"", 42, {"a"}});
       },
       "{\n  \"name\": \"čaj \\\"zelený\\\"\",\n  \"size_bytes\": 42,\n  \"tags\": [\n    \"a\"\n  ]\n}\n", 0600},
      {"copy.bin", [&](const fs::path& p) { return copyVerified(Context(), source, p, 0600); }, large, 0600},
      {"copy.run", [&](const fs::path& p) { return copyVerified(Context(), source, p, 0700); }, large, 0700},
  };
  for (const Case& c : cases) {
    const fs::path target = root() / c.name;
    const Result<> written = c.write(target);
    // The message is built only when the assertion fails, so error() is not called on a successful
    // result.
    ASSERT_TRUE(written) << c.name << ": " << written.error().message();
    EXPECT_EQ(readText(target), c.expected) << c.name;
    // Modes are compared only where the system keeps permission bits; the content is checked
    // everywhere.
    if (testing::kPermissionBits) {
      EXPECT_EQ(modeOf(target), c.mode) << c.name;
    }
  }
}

// Applies the same rule to every operation that writers returns. The source text differs from the
// old content, so an overwritten file would be noticed.
TEST_F(verifiedWriteTest, ExistingFilesAreNeverChanged) {
  const fs::path source = root() / "source.bin";
  writeText(source, "new content");
  for (const auto& [what, operation] : writers(source)) {
    const fs::path file = root() / utf8Name(std::string(what) + ".existing");
    writeText(file, "old content");
    const Result<> result = operation(file);
    ASSERT_FALSE(result) << what;
    EXPECT_TRUE(isExist(result.error())) << what << ": " << result.error().message();
    EXPECT_EQ(readText(file), "old content") << what;
  }
}

// A folder is refused with a message of its own, while a missing source keeps the "not exist" kind
// of error. In both cases no target file may be left behind.
TEST_F(verifiedWriteTest, CopyRefusesFoldersAndMissingSources) {
  fs::create_directory(root() / "folder");
  const Result<> folder = copyVerified(Context(), root() / "folder", root() / "folder.copy", 0600);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "Zdroj distribúcie nie je bežný súbor");
  EXPECT_FALSE(fs::exists(root() / "folder.copy"));

  const Result<> missing = copyVerified(Context(), root() / "missing", root() / "missing.copy", 0600);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
  EXPECT_FALSE(fs::exists(root() / "missing.copy"));
}

// A copy must fail when the source changes size while being read, and also when the target no
// longer holds what was written to it. Each kind of change has its own message.
TEST_F(verifiedWriteTest, CopyNoticesChangesOfSourceAndTarget) {
  struct Case {
    const char* name;
    // Runs after every block with the source, the target and the bytes copied so far.
    std::function<void(const fs::path&, const fs::path&, std::int64_t)> meddle;
    std::string error;
  };
  // Two full blocks and 5 bytes: the callback can report kBlock, then 2 * kBlock, then the full
  // size, which leaves a moment in the middle and one after the last byte.
  const std::int64_t size = 2 * kBlock + 5;
  // "block" is a number of bytes, not an index: kBlock acts after the first block, size after the
  // last. Everything is captured by value, since the returned function outlives this call.
  auto afterBlock = [](std::int64_t block, auto action) {
    return [=](const fs::path& s, const fs::path& t, std::int64_t copied) {
      if (copied == block) action(s, t);
    };
  };
  const std::string changed = "Distribučný súbor sa počas kopírovania zmenil";
  const std::string proofFailed = "Kontrola skopírovaného programu zlyhala";
  // Source changes happen after the first block, with data still to be read. Target changes happen
  // once all bytes are copied, so only a check made after the last callback can find them.
  const Case cases[] = {
      {"grows",
       afterBlock(kBlock, [](const fs::path& s,
                             const fs::path&) { std::ofstream(s, std::ios::binary | std::ios::app) << "more"; }),
       changed},
      {"shrinks", afterBlock(kBlock, [](const fs::path& s, const fs::path&) { fs::resize_file(s, kBlock); }), changed},
      {"target altered",
       afterBlock(size,
                  [](const fs::path&, const fs::path& t) {
                    // Opening for both reading and writing keeps the content instead of truncating
                    // it. Flipping the lowest bit of the first byte always changes it, 0x61 to
                    // 0x60 for instance, and leaves the size alone, so comparing sizes would not
                    // be enough.
                    std::fstream f(t, std::ios::binary | std::ios::in | std::ios::out);
                    const char first = static_cast<char>(f.get());
                    // Reading moved the position past the first byte; the seek returns to it and
                    // is also required between a read and a write on the same stream.
                    f.seekp(0);
                    f.put(static_cast<char>(first ^ 1));
                  }),
       proofFailed},
      {"target extended",
       afterBlock(
           size, [](const fs::path&, const fs::path& t) { std::ofstream(t, std::ios::binary | std::ios::app) << "x"; }),
       proofFailed},
  };
  for (const Case& c : cases) {
    const fs::path source = root() / utf8Name(std::string(c.name) + ".source");
    const fs::path target = root() / utf8Name(std::string(c.name) + ".copy");
    writeText(source, randomText(static_cast<std::size_t>(size)));
    const Result<> copied =
        copyVerified(Context(), source, target, 0600, [&](std::int64_t n) { c.meddle(source, target, n); });
    ASSERT_FALSE(copied) << c.name;
    EXPECT_EQ(copied.error().message(), c.error) << c.name;
  }
}

// Cancelling from the callback places the request in the middle of the copy, after the first of
// three blocks.
TEST_F(verifiedWriteTest, CopyStopsAtTheNextBlockOnceCancelled) {
  const fs::path source = root() / "source.bin";
  writeText(source, randomText(3 * kBlock));
  const Context ctx;
  std::vector<std::int64_t> seen;
  const Result<> copied = copyVerified(ctx, source, root() / "copy.bin", 0600, [&](std::int64_t n) {
    seen.push_back(n);
    ctx.cancel();
  });
  ASSERT_FALSE(copied);
  EXPECT_TRUE(is(copied.error(), errContextCanceled));
  // Exactly one call: the cancellation is noticed before a second block is reported.
  EXPECT_EQ(seen, std::vector<std::int64_t>{kBlock});
  // The partial copy stays on disk with just the first block, so removing it is left to the
  // caller.
  EXPECT_EQ(fs::file_size(root() / "copy.bin"), static_cast<std::uintmax_t>(kBlock));
}

}  // namespace
}  // namespace custodex
