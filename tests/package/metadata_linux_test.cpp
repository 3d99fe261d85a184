/*
 * Checks how a metadata file is read under a size limit, using real files, links, pipes and kernel
 * files, and then the text forms of digests and identifiers and the hashing of bytes. The bounded
 * read has two barriers with different messages: the type and claimed size of the file come first,
 * then the count of bytes that really arrive. The tests tell the two apart by the exact message.
 * Hashing is compared with the system's sha256sum, so that tool and mkfifo must be installed.
 */
#include "package/metadata.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// Shared by a wrong file type and a claimed size over the limit; content that outgrows the limit
// during the read has another message.
constexpr const char* kInvalidFile = "Neplatný typ alebo veľkosť súboru metadát";

class readBoundedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tempDir::make("", "custodex-metadata-test-");
    ASSERT_TRUE(made) << made.error().message();
    dir_ = std::move(*made);
  }

  fs::path write(const std::string& name, const std::string& content) {
    const fs::path path = dir_.path() / name;
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the path is used.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  tempDir dir_;
};

// The limit is inclusive: 1000 bytes pass a limit of 1000 and 1001 do not. A limit of 0 still
// admits an empty file.
TEST_F(readBoundedFileTest, ReadsUpToTheLimitExactly) {
  const std::string content(1000, 'x');
  const fs::path path = write("exact.json", content);
  const Result<Bytes> exact = readBoundedFile(path, 1000);
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(asText(*exact), content);

  const Result<Bytes> over = readBoundedFile(write("over.json", content + "y"), 1000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), kInvalidFile);

  const Result<Bytes> empty = readBoundedFile(write("empty.json", ""), 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(readBoundedFileTest, ReadsAcrossManyBlocks) {
  // Larger than one read block and not a multiple of it.
  std::string content;
  // Running numbers make the text differ from place to place, so a block lost, repeated or swapped
  // would show, which a single repeated character would hide.
  for (int i = 0; content.size() < 3 * 1024 * 1024 + 5; ++i) content += std::to_string(i) + ",";
  const fs::path path = write("large.json", content);
  const Result<Bytes> read = readBoundedFile(path, kMetadataLimit);
  ASSERT_TRUE(read);
  EXPECT_EQ(asText(*read), content);
}

TEST_F(readBoundedFileTest, RefusesEverythingButARegularFile) {
  // The link points to a valid regular file, so its refusal can only be due to the link itself.
  const fs::path target = write("manifest.json", "{}");
  fs::create_symlink(target, dir_.path() / "link.json");
  fs::create_directory(dir_.path() / "folder.json");
  const auto fifo = testing::runProcess("mkfifo", {(dir_.path() / "pipe.json").string()});
  ASSERT_EQ(fifo.status, 0) << fifo.err;

  // Nobody writes to the pipe, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  for (const fs::path& path :
       {dir_.path() / "link.json", dir_.path() / "folder.json", dir_.path() / "pipe.json", fs::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    const Result<Bytes> read = readBoundedFile(path, kMetadataLimit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), kInvalidFile);
  }
}

TEST_F(readBoundedFileTest, QueryErrorIsReturnedUnchanged) {
  const fs::path missing = dir_.path() / "missing.json";
  const Result<Bytes> read = readBoundedFile(missing, kMetadataLimit);
  ASSERT_FALSE(read);
  EXPECT_TRUE(isNotExist(read.error()));
  // The same text as from lstatPath itself, so no context may be added on the way.
  EXPECT_EQ(read.error().message(), lstatPath(missing).error().message());
}

TEST_F(readBoundedFileTest, ContentBeyondTheClaimedSizeIsCaught) {
  // The kernel's status files claim size 0 but hold more: the size test passes and the read must
  // still stop one byte past the limit.
  const Result<Bytes> read = readBoundedFile("/proc/self/status", 16);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "Metadáta prekračujú limit");
  // The same file under a larger limit: a claimed size of 0 must not be taken to mean that there
  // is nothing to read.
  const Result<Bytes> whole = readBoundedFile("/proc/self/status", kMediumIdentityLimit);
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_TRUE(asText(*whole).starts_with("Name:"));
}

TEST(Metadata, DigestAndIdentifierTexts) {
  const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool digest;
    bool id;
  };
  // A digest is 64 lowercase hexadecimal digits and an identifier 32, so no text is both. The "0g"
  // and leading-space cases keep the right length, so only the character can fail them.
  const Case cases[] = {
      {digest, true, false},
      {upper, false, false},
      {digest.substr(0, 63), false, false},
      {digest + "0", false, false},
      {digest.substr(0, 62) + "0g", false, false},
      {id, false, true},
      {id.substr(0, 31) + "A", false, false},
      {id.substr(0, 31), false, false},
      {id + "00", false, false},
      {"", false, false},
      {" " + id.substr(1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validDigest(c.text), c.digest);
    EXPECT_EQ(validID(c.text), c.id);
  }
}

TEST(Metadata, RandomIdentifiers) {
  const Result<std::string> a = randomID();
  const Result<std::string> b = randomID();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(validID(*a)) << *a;
  EXPECT_TRUE(validID(*b)) << *b;
  EXPECT_NE(*a, *b);
}

TEST(Metadata, ShaBytesAgreesWithSha256sum) {
  EXPECT_EQ(shaBytes({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string data;
  // The cast keeps the low byte of i * 7. As 7 is odd, each 256 steps pass through every byte
  // value, zero and newline included.
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i * 7);
  const auto tool = testing::runProcess("sha256sum", {"-"}, data);
  ASSERT_EQ(tool.status, 0) << tool.err;
  // The tool prints the 64 digits first and the input's name after them.
  EXPECT_EQ(shaBytes(asBytes(data)), tool.out.substr(0, 64));
}

}  // namespace
}  // namespace custodex
