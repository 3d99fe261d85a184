/*
 * Checks how a ZIP bundle of recovery programs is unpacked to a temporary folder, exported to a
 * chosen folder, or refused. A test builds the archive in memory, installs an opener for it
 * through bundleGuard and calls recoveryPrograms or exportRecoveryPrograms, which reach the bundle
 * through that opener. The opener is shared by the whole process, so the guard has to put the
 * earlier one back. The fixture steers temporary folders into root()/tmp, and leftovers() lists
 * that folder to show what a success, a refusal or a cancellation left behind. The archive must
 * outlive the opener that reads it.
 */
#include "media/embedded_programs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/media_support.hpp"
#include "platform/paths.hpp"
#include "testing/zip_builder.hpp"

namespace custodex {
namespace {

using testing::modeOf;
using testing::noisyData;
using testing::readText;
using testing::zipBuilder;
using testing::zipMember;
namespace fs = std::filesystem;

// Expected when either launcher is absent, and also for an archive with no files at all.
const std::string kBothRequired =
    "Na prípravu archívu sú potrebné obe prenosné zostavy. Použite úplnú distribúciu CUSTODEX";

// Hands this process a bundle of the test's own through the seam the Windows build fills, and
// puts the build's own back afterwards.
class bundleGuard {
 public:
  // replaceBundleOpener hands back the opener it displaces, so installing the new one and
  // remembering the old one is a single step. Nested guards unwind correctly because they are
  // destroyed in reverse order.
  explicit bundleGuard(bundleOpener opener) : previous_(replaceBundleOpener(std::move(opener))) {}
  ~bundleGuard() { replaceBundleOpener(previous_); }
  // A copy would restore the earlier opener a second time, possibly while another guard's bundle
  // is meant to be in place.
  bundleGuard(const bundleGuard&) = delete;
  bundleGuard& operator=(const bundleGuard&) = delete;

 private:
  bundleOpener previous_;
};

// The opener holds a reference to zip, not a copy. The Bytes must therefore be a named object
// declared before the guard; a temporary would be gone by the time the opener runs.
bundleOpener bundleOf(const Bytes& zip) {
  return [&zip]() -> Result<std::unique_ptr<zipSource>> { return std::make_unique<memoryZipSource>(zip); };
}

// A store that can only be read in order, like a pipe.
class streamOnlySource final : public zipSource {
 public:
  // This answer marks the source as unusable for a ZIP reader, which has to jump to the directory
  // at the end. The size of 0 and the failing readAt give a caller that ignores the answer nothing
  // to work with.
  bool randomAccess() const override { return false; }
  Result<std::int64_t> size() const override { return 0; }
  Result<std::size_t> readAt(MutableByteView, std::int64_t) const override { return Error("not positional"); }
};

// Temporary folders go to a scratch TMPDIR so that what is left behind can be seen; no
// distribution folder is anywhere near, so only the bundle can satisfy a search.
class embeddedProgramsTest : public testing::scratchTest {
 protected:
  void SetUp() override {
    scratchTest::SetUp();
    // leftovers() iterates over tmp, and directory_iterator throws for a folder that does not
    // exist, so tmp is created even for tests that expect it to stay empty.
    fs::create_directories(testing::diskPath(root() / "tmp"));
    fs::create_directories(testing::diskPath(root() / "nowhere" / "empty"));
    testing::setTempFolder(env_, root() / "tmp");
    // Unset rather than emptied, so that a value from the developer's shell cannot lead the search
    // to a real distribution.
    env_.set("CUSTODEX_PROGRAM_DIR", std::nullopt);
    // The path names a file in the empty folder; the file itself is not created, and nothing lies
    // beside it.
    env_.set("CUSTODEX_ORIGIN", (root() / "nowhere" / "empty" / "custodex").string());
  }

  // Lists direct children only, so a whole unpacked tree counts as one entry.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(testing::diskPath(root() / "tmp"))) found.push_back(e.path());
    return found;
  }

  // A fresh fixture is made per test, so the variables are restored when it is destroyed, before
  // the next test starts.
  testing::environmentGuard env_;
};

// The folder entry must stay first: the unpacking test pairs asset i with member i + 1. The
// entries mix stored data, data with the builder's default compression and one with a descriptor.
// The two large sizes, 3,145,733 and 2,097,155 bytes, are not round, so a copy in blocks ends with
// a partial one.
std::vector<zipMember> completeBundle() {
  return {
      {.Name = "PROGRAM/", .Data = "", .Deflate = false},
      {.Name = "PROGRAM/CUSTODEX-Windows.exe", .Data = noisyData(3 * (1 << 20) + 5, 7), .Deflate = false},
      {.Name = "PROGRAM/CUSTODEX-Linux.run", .Data = noisyData(2 * (1 << 20) + 3, 8)},
      {.Name = "TOOLS/age-linux", .Data = std::string(300000, 'e')},
      {.Name = "TOOLS/age.exe", .Data = "MZ age", .Deflate = false},
      {.Name = "LICENSES/runtime/packages.txt", .Data = "gtk3\npython3\n", .Descriptor = true},
  };
}

TEST_F(embeddedProgramsTest, TheBundleIsUnpackedByteForByteAndRemovedByTheCleanup) {
  const std::vector<zipMember> members = completeBundle();
  const Bytes zip = zipBuilder::build(members);
  // Declared after zip, so it is destroyed first and the opener that refers to zip is gone before
  // the bytes are.
  bundleGuard guard(bundleOf(zip));

  auto programs = recoveryPrograms(Context());
  ASSERT_TRUE(programs) << programs.error().message();
  // Has to stop the test on failure, since front() on an empty vector is undefined.
  ASSERT_EQ(leftovers().size(), 1u);
  const fs::path folder = leftovers().front();
  EXPECT_TRUE(folder.filename().string().starts_with("custodex-programs-")) << folder;
  if (testing::kPermissionBits) {
    // Both the top folder and a nested one are checked, because folders made on the way to a file
    // need the private mode too.
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "LICENSES" / "runtime"), 0700u);
  }

  ASSERT_EQ(programs->Assets.size(), members.size() - 1);  // the folder entry adds no file
  // The count check above keeps i + 1 in range: six members give five assets, so the last pair is
  // asset 4 with member 5.
  for (std::size_t i = 0; i < programs->Assets.size(); ++i) {
    const programAsset& asset = programs->Assets[i];
    const zipMember& member = members[i + 1];
    EXPECT_EQ(asset.Name, member.Name);
    EXPECT_EQ(pathFromText(asset.Source), folder / pathFromText(member.Name));
    // Compared inside EXPECT_TRUE so that a mismatch prints the member's name instead of megabytes
    // of noise.
    EXPECT_TRUE(readText(pathFromText(asset.Source)) == member.Data) << member.Name;
    if (testing::kPermissionBits) {
      // The temporary copies are not executable, not even the Linux launcher; the exported
      // launcher is, as the next test shows.
      EXPECT_EQ(modeOf(pathFromText(asset.Source)), 0600u) << member.Name;
    }
  }
  // The unpacked files stay until this call, so the sources have to be read before it.
  programs->Cleanup();
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(embeddedProgramsTest, ExportTakesTheBundleAndLeavesNoTemporaryFolder) {
  const std::vector<zipMember> members = completeBundle();
  const Bytes zip = zipBuilder::build(members);
  bundleGuard guard(bundleOf(zip));

  const fs::path out = root() / "export";
  const Result<> exported = exportRecoveryPrograms(Context(), out);
  ASSERT_TRUE(exported) << exported.error().message();
  for (const zipMember& m : members) {
    // The folder entry has no content to compare.
    if (!m.Name.ends_with("/")) {
      EXPECT_TRUE(readText(out / pathFromText(m.Name)) == m.Data) << m.Name;
    }
  }
  if (testing::kPermissionBits) {
    EXPECT_EQ(modeOf(out / "PROGRAM/CUSTODEX-Linux.run"), 0700u);
  }
  // No cleanup is called here: the export has to remove its own temporary folder before it
  // returns.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(embeddedProgramsTest, ABundleBreakingARuleIsRefusedAndLeavesNothing) {
  // Small members, so that the table stays quick; the bad member comes last, after files were written.
  const std::vector<zipMember> good = {
      {.Name = "PROGRAM/CUSTODEX-Windows.exe", .Data = "MZ windows program", .Deflate = false},
      {.Name = "PROGRAM/CUSTODEX-Linux.run", .Data = "#!/bin/sh\necho launcher\n"},
      {.Name = "LICENSES/age.txt", .Data = "BSD-3-Clause"},
  };
  // Appends the extra members to a copy of good, so both required programs are present and the
  // refusal can be put down to the added member.
  auto with = [&](std::vector<zipMember> extra) {
    std::vector<zipMember> all = good;
    all.insert(all.end(), extra.begin(), extra.end());
    return zipBuilder::build(all);
  };
  auto without = [&](const std::string& name) {
    std::vector<zipMember> all;
    for (const zipMember& m : good)
      if (m.Name != name) all.push_back(m);
    return zipBuilder::build(all);
  };
  const Bytes complete = zipBuilder::build(good);
  // Serves the two damaged members: one declares a wrong checksum, the other 70,001 bytes where
  // 70,000 exist.
  const std::string text = noisyData(70000, 9);

  struct Case {
    const char* what;
    Bytes zip;
    std::string error;  // ending with "*": the message begins with the rest
  };
  // A row changes one thing in an otherwise acceptable archive. The backslash row expects the
  // backslash doubled, because the message quotes the name in escaped form. The oversized row
  // merely declares 1,073,741,824 bytes and carries one. The truncated row loses its last 30
  // bytes, which takes in the closing record of the central directory, 22 bytes long when it has
  // no comment.
  const Case cases[] = {
      {"name leaving its folder", with({{.Name = "TOOLS/../../x", .Data = "x"}}),
       "Nepodporovaný názov \"TOOLS/../../x\": *"},
      {"absolute name", with({{.Name = "/TOOLS/x", .Data = "x"}}), "Nepodporovaný názov \"/TOOLS/x\": *"},
      {"backslash", with({{.Name = "TOOLS\\x.exe", .Data = "x"}}), "Nepodporovaný názov \"TOOLS\\\\x.exe\": *"},
      {"Windows device name", with({{.Name = "TOOLS/NUL.txt", .Data = "x"}}),
       "Nepodporovaný názov \"TOOLS/NUL.txt\": *"},
      {"outside the three folders", with({{.Name = "OTHER/x.txt", .Data = "x"}}), "Neplatná cesta distribúcie"},
      {"folder in another letter case", with({{.Name = "program/x.txt", .Data = "x"}}), "Neplatná cesta distribúcie"},
      {"two names equal by letter case", with({{.Name = "PROGRAM/custodex-LINUX.run", .Data = "x"}}),
       "Duplicitný súbor distribúcie"},
      {"declared sizes over the limit", with({{.Name = "TOOLS/big", .Data = "x", .Size = 1u << 30}}),
       "Distribúcia prekračuje limit"},
      {"CRC-32 mismatch", with({{.Name = "TOOLS/c", .Data = text, .Crc = 99}}),
       "Poškodený archív ZIP: kontrolný súčet CRC-32 položky \"TOOLS/c\" nesúhlasí"},
      {"size mismatch", with({{.Name = "TOOLS/s", .Data = text, .Size = 70001}}),
       "Poškodený archív ZIP: položka \"TOOLS/s\" je menšia, než uvádza archív"},
      {"truncated", Bytes(complete.begin(), complete.end() - 30),
       "Poškodený archív ZIP: chýba záver centrálneho adresára"},
      {"encrypted member", with({{.Name = "TOOLS/e", .Data = "x", .Flags = 1}}),
       "Nepodporovaný archív ZIP: šifrovaná položka \"TOOLS/e\""},
      {"no Linux launcher", without("PROGRAM/CUSTODEX-Linux.run"), kBothRequired},
      {"no Windows program", without("PROGRAM/CUSTODEX-Windows.exe"), kBothRequired},
      {"empty file", with({{.Name = "LICENSES/empty.txt", .Data = ""}}),
       "Chýbajúci alebo prázdny program v distribúcii"},
      {"no files at all", zipBuilder::build({}), kBothRequired},
  };
  for (const Case& c : cases) {
    // Lives for one round, so the next row starts from the original opener; the bytes it refers to
    // belong to cases, which outlives the loop.
    bundleGuard guard(bundleOf(c.zip));
    const auto programs = recoveryPrograms(Context());
    ASSERT_FALSE(programs) << c.what;
    const std::string& message = programs.error().message();
    if (c.error.ends_with("*")) {
      // Drops the star and compares the rest as a prefix, leaving the explanation after the quoted
      // name open.
      EXPECT_TRUE(message.starts_with(c.error.substr(0, c.error.size() - 1))) << c.what << ": " << message;
    } else {
      EXPECT_EQ(message, c.error) << c.what;
    }
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
}

TEST_F(embeddedProgramsTest, AStoreWithoutPositionsOrACancelledCopyLeavesNothing) {
  {
    // The block ends this guard before the cancelled case installs its own.
    bundleGuard guard([]() -> Result<std::unique_ptr<zipSource>> { return std::make_unique<streamOnlySource>(); });
    const auto programs = recoveryPrograms(Context());
    ASSERT_FALSE(programs);
    EXPECT_EQ(programs.error().message(), "Distribúciu nemožno čítať");
  }
  const Bytes zip = zipBuilder::build(completeBundle());
  bundleGuard guard(bundleOf(zip));
  Context ctx;
  // Cancelled before the call and with a complete bundle, so cancellation is the one reason left
  // for a refusal.
  ctx.cancel();
  const auto programs = recoveryPrograms(ctx);
  ASSERT_FALSE(programs);
  EXPECT_TRUE(is(programs.error(), errContextCanceled)) << programs.error().message();
  // Covers the first block as well, since both cases use the same temporary folder.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(embeddedProgramsTest, ALinuxBuildCarriesNoBundle) {
  const auto bundle = builtInBundle();
  ASSERT_TRUE(bundle) << bundle.error().message();
  // Having no bundle is a success that holds a null pointer, not an error, so a caller must test
  // both the result and the pointer. No guard is installed here, so this is the build's own
  // answer.
  EXPECT_EQ(bundle->get(), nullptr);
}

}  // namespace
}  // namespace custodex
