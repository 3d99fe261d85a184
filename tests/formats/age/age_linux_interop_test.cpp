// Our files against the reference `age` command, both ways. The command reads the passphrase from its
// terminal, so `expect` gives it one. Every case costs about a second of scrypt per side at work
// factor 18, hence only a few.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.hpp"
#include "formats/age/age.hpp"
#include "formats/age/age_testing.hpp"
#include "testing/age_tool.hpp"
#include "testing/process.hpp"

namespace custodex::age {
namespace {

using namespace testkit;

// Not ASCII on purpose: both sides must take the passphrase as the same UTF-8 bytes.
constexpr std::string_view kPassphrase = "Šifrované heslo 2026";

// Runs `age` with args on a terminal and answers every passphrase prompt; returns its exit status.
int runAge(std::vector<std::string> args) {
  args.insert(args.begin(), "age");
  const auto result = custodex::testing::runWithAgePrompts(args, kPassphrase);
  EXPECT_TRUE(result.err.empty()) << result.err;
  return result.status;
}

Bytes encryptWithOurs(ByteView plain) {
  MemoryWriter out;
  auto enc = encryptor::open(out, kPassphrase);
  EXPECT_TRUE(enc.has_value()) << enc.error().message();
  if (!enc) return {};
  EXPECT_TRUE(enc->write(plain).has_value());
  EXPECT_TRUE(enc->close().has_value());
  return std::move(out.data);
}

TEST(AgeInterop, TheAgeCommandDecryptsOurFiles) {
  // A payload of whole chunks ends with a full final chunk, the case readers most often get wrong.
  const tempDir dir;
  const Bytes plain = pattern(3 * kChunkSize);
  writeFile(dir / "archive.tar.age", encryptWithOurs(plain));
  ASSERT_EQ(runAge({"-d", "-o", (dir / "archive.tar").string(), (dir / "archive.tar.age").string()}), 0);
  EXPECT_EQ(readFile(dir / "archive.tar"), plain);
}

TEST(AgeInterop, WeDecryptFilesOfTheAgeCommand) {
  const tempDir dir;
  const Bytes plain = pattern(2 * kChunkSize + 1);
  writeFile(dir / "archive.tar", plain);
  ASSERT_EQ(runAge({"-p", "-o", (dir / "archive.tar.age").string(), (dir / "archive.tar").string()}), 0);
  const Bytes file = readFile(dir / "archive.tar.age");
  // The command writes the same layout as we do: one scrypt stanza at work factor 18.
  EXPECT_EQ(file.size(), 150 + 16 + plain.size() + 16 * 3);

  MemoryReader in(file);
  auto dec = decryptor::open(in, kPassphrase);
  ASSERT_TRUE(dec.has_value()) << dec.error().message();
  const readOutcome got = readToEnd(*dec);
  EXPECT_FALSE(got.Failure.has_value()) << got.Failure->message();
  EXPECT_EQ(got.Plain, plain);
}

}  // namespace
}  // namespace custodex::age
