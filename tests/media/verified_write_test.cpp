#include "media/verified_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "media/file_size_limit.hpp"
#include "media/media_support.hpp"

namespace custodex {
namespace {

using testing::modeOf;
using testing::readText;
using testing::writeText;
namespace fs = std::filesystem;

constexpr std::int64_t kBlock = 1 << 20;

struct sampleRecord {
  std::string Name;
  std::int64_t SizeBytes = 0;
  std::vector<std::string> Tags;
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("name", &sampleRecord::Name),
                      json::required("size_bytes", &sampleRecord::SizeBytes),
                      json::optional("tags", &sampleRecord::Tags));
  }
};

std::string randomText(std::size_t size) {
  std::mt19937 generator(12345);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(generator());
  return text;
}

class verifiedWriteTest : public testing::scratchTest {};

TEST_F(verifiedWriteTest, WritesNewFilesWithTheirPermissions) {
  struct Case {
    const char* name;
    std::function<Result<>(const fs::path&)> write;
    std::string expected;
    std::uint32_t mode;
  };
  const fs::path source = root() / "source.bin";
  const std::string large = randomText(2 * kBlock + 17);
  writeText(source, large);
  const Case cases[] = {
      {"text.txt", [](const fs::path& p) { return writeSynced(p, std::string_view("Ahoj, svet\n"), 0600); },
       "Ahoj, svet\n", 0600},
      {"empty.txt", [](const fs::path& p) { return writeSynced(p, std::string_view(), 0600); }, "", 0600},
      {"tool", [](const fs::path& p) { return writeSynced(p, std::string_view("#!"), 0700); }, "#!", 0700},
      {"record.json",
       [](const fs::path& p) {
         return saveJSON(p, sampleRecord{"čaj \"zelený\"", 42, {"a"}});
       },
       "{\n  \"name\": \"čaj \\\"zelený\\\"\",\n  \"size_bytes\": 42,\n  \"tags\": [\n    \"a\"\n  ]\n}\n", 0600},
      {"copy.bin", [&](const fs::path& p) { return copyVerified(Context(), source, p, 0600); }, large, 0600},
      {"copy.run", [&](const fs::path& p) { return copyVerified(Context(), source, p, 0700); }, large, 0700},
  };
  for (const Case& c : cases) {
    const fs::path target = root() / c.name;
    const Result<> written = c.write(target);
    ASSERT_TRUE(written) << c.name << ": " << written.error().message();
    EXPECT_EQ(readText(target), c.expected) << c.name;
    EXPECT_EQ(modeOf(target), c.mode) << c.name;
  }
}

TEST_F(verifiedWriteTest, ExistingTargetsAreNeverChanged) {
  const fs::path source = root() / "source.bin";
  writeText(source, "new content");
  const fs::path pointee = root() / "pointee.txt";
  writeText(pointee, "pointee");

  const std::vector<std::pair<const char*, std::function<Result<>(const fs::path&)>>> operations = {
      {"writeSynced", [](const fs::path& p) { return writeSynced(p, std::string_view("new"), 0600); }},
      {"saveJSON",
       [](const fs::path& p) {
         return saveJSON(p, sampleRecord{"x", 1, {}});
       }},
      {"copyVerified", [&](const fs::path& p) { return copyVerified(Context(), source, p, 0700); }},
  };
  for (const auto& [what, operation] : operations) {
    const fs::path file = root() / (std::string(what) + ".existing");
    writeText(file, "old content");
    ::chmod(file.c_str(), 0644);
    const fs::path link = root() / (std::string(what) + ".link");
    fs::create_symlink(pointee, link);
    const fs::path dangling = root() / (std::string(what) + ".dangling");
    fs::create_symlink(root() / "nowhere", dangling);

    for (const fs::path& target : {file, link, dangling}) {
      const Result<> result = operation(target);
      ASSERT_FALSE(result) << what << " " << target;
      EXPECT_TRUE(isExist(result.error())) << what << ": " << result.error().message();
    }
    EXPECT_EQ(readText(file), "old content") << what;
    EXPECT_EQ(modeOf(file), 0644u) << what;
    EXPECT_EQ(fs::read_symlink(link), pointee) << what;
    EXPECT_EQ(readText(pointee), "pointee") << what;
    EXPECT_FALSE(fs::exists(root() / "nowhere")) << what;
  }
}

TEST_F(verifiedWriteTest, FailedWritesRemoveTheirFileButFailedCopiesLeaveTheirs) {
  const fs::path source = root() / "source.bin";
  writeText(source, randomText(64 * 1024));
  Result<> written, copied;
  {
    testing::fileSizeLimit limit(4096);
    written = writeSynced(root() / "written.txt", std::string_view(randomText(64 * 1024)), 0600);
    copied = copyVerified(Context(), source, root() / "copied.bin", 0600);
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Zápis do " + (root() / "written.txt").string() +
                                           ": súbor je príliš veľký pre toto úložisko (File too large)");
  EXPECT_FALSE(fs::exists(root() / "written.txt"));
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "Zápis do " + (root() / "copied.bin").string() +
                                          ": súbor je príliš veľký pre toto úložisko (File too large)");
  // The owner of the target folder removes what a failed copy left.
  EXPECT_TRUE(fs::exists(root() / "copied.bin"));
}

TEST_F(verifiedWriteTest, CopyRefusesSourcesThatAreNoRegularFiles) {
  fs::create_directory(root() / "folder");
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  writeText(root() / "real.txt", "real");
  fs::create_symlink(root() / "folder", root() / "link-to-folder");
  for (const char* name : {"folder", "pipe", "link-to-folder"}) {
    const fs::path target = root() / (std::string(name) + ".copy");
    const Result<> copied = copyVerified(Context(), root() / name, target, 0600);
    ASSERT_FALSE(copied) << name;
    EXPECT_EQ(copied.error().message(), "Zdroj distribúcie nie je bežný súbor") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << name;
  }
  const Result<> missing = copyVerified(Context(), root() / "missing", root() / "missing.copy", 0600);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
  EXPECT_FALSE(fs::exists(root() / "missing.copy"));

  // A link to a regular file is followed.
  fs::create_symlink(root() / "real.txt", root() / "link-to-file");
  ASSERT_TRUE(copyVerified(Context(), root() / "link-to-file", root() / "followed.copy", 0600));
  EXPECT_EQ(readText(root() / "followed.copy"), "real");
  EXPECT_FALSE(fs::is_symlink(root() / "followed.copy"));
}

TEST_F(verifiedWriteTest, CopyNoticesChangesOfSourceAndTarget) {
  struct Case {
    const char* name;
    // Runs after every block with the source, the target and the bytes copied so far.
    std::function<void(const fs::path&, const fs::path&, std::int64_t)> meddle;
    std::string error;
  };
  const std::int64_t size = 2 * kBlock + 5;
  auto afterBlock = [](std::int64_t block, auto action) {
    return [=](const fs::path& s, const fs::path& t, std::int64_t copied) {
      if (copied == block) action(s, t);
    };
  };
  const std::string changed = "Distribučný súbor sa počas kopírovania zmenil";
  const std::string proofFailed = "Kontrola skopírovaného programu zlyhala";
  const Case cases[] = {
      {"grows",
       afterBlock(kBlock, [](const fs::path& s,
                             const fs::path&) { std::ofstream(s, std::ios::binary | std::ios::app) << "more"; }),
       changed},
      {"shrinks", afterBlock(kBlock, [](const fs::path& s, const fs::path&) { fs::resize_file(s, kBlock); }), changed},
      {"target altered",
       afterBlock(size,
                  [](const fs::path&, const fs::path& t) {
                    std::fstream f(t, std::ios::binary | std::ios::in | std::ios::out);
                    const char first = static_cast<char>(f.get());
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
    const fs::path source = root() / (std::string(c.name) + ".source");
    const fs::path target = root() / (std::string(c.name) + ".copy");
    writeText(source, randomText(static_cast<std::size_t>(size)));
    const Result<> copied =
        copyVerified(Context(), source, target, 0600, [&](std::int64_t n) { c.meddle(source, target, n); });
    ASSERT_FALSE(copied) << c.name;
    EXPECT_EQ(copied.error().message(), c.error) << c.name;
  }

  // The kernel's own files claim no size and yet have content: the sizes disagree as well.
  const Result<> procFile = copyVerified(Context(), "/proc/self/status", root() / "status.copy", 0600);
  ASSERT_FALSE(procFile);
  EXPECT_EQ(procFile.error().message(), changed);
}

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
  EXPECT_EQ(seen, std::vector<std::int64_t>{kBlock});
  EXPECT_EQ(fs::file_size(root() / "copy.bin"), static_cast<std::uintmax_t>(kBlock));
}

}  // namespace
}  // namespace custodex
