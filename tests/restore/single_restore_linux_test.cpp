// Restoring older single archives as the standard tools made them: GNU tar piped into `age -p`,
// with and without a side file written by `sha256sum` and a manifest inside the TAR (written by
// Python); and what only Linux puts in place of an archive or its side file: links, named pipes,
// names with a line end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "formats/age/age.hpp"
#include "restore/single_restore.hpp"
#include "restore/single_restore_linux_testkit.hpp"

namespace custodex {
namespace {

using namespace singletest;

const tree kSource = {
    // Larger than one read block and many age chunks, so that pieces cannot go astray unnoticed.
    {"Dokumenty", "<folder>"},
    {"Dokumenty/zmluva.pdf", contentOf(2'500'000, 1)},
    {"Dokumenty/Účtovníctvo 2024", "<folder>"},
    {"Dokumenty/Účtovníctvo 2024/faktúra.txt", "Faktúra č. 7\n"},
    {"prázdny priečinok", "<folder>"},
    {"prázdny.txt", ""},
};
constexpr std::int64_t kSourceFiles = 3;
const std::int64_t kSourceBytes = 2'500'000 + static_cast<std::int64_t>(std::string_view("Faktúra č. 7\n").size());

// What the older program put beside the files: every file and folder with sizes and digests, written
// here by Python on its own, as a foreign producer would.
void writeLegacyManifest(const fs::path& root) {
  static constexpr std::string_view kScript = R"(
import hashlib, json, os, sys
root = sys.argv[1]
files, dirs = [], []
for folder, subdirs, names in os.walk(root):
    subdirs.sort()
    rel = os.path.relpath(folder, root)
    if rel != '.':
        dirs.append(rel)
    for name in sorted(names):
        path = os.path.join(folder, name)
        data = open(path, 'rb').read()
        files.append({'path': os.path.relpath(path, root), 'size': len(data),
                      'sha256': hashlib.sha256(data).hexdigest()})
os.makedirs(os.path.join(root, '.custodex'))
with open(os.path.join(root, '.custodex', 'manifest.json'), 'w', encoding='utf-8') as out:
    json.dump({'format': 'CUSTODEX', 'version': 1, 'files': files, 'directories': dirs}, out,
              ensure_ascii=False, indent=2)
)";
  runTool("python3", {"-c", std::string(kScript), root.string()});
}

struct recordedProgress {
  std::vector<progressEvent> Events;
  progressFunc func() {
    return [this](const progressEvent& e) { Events.push_back(e); };
  }
  std::vector<progressEvent> of(std::string_view activity) const {
    std::vector<progressEvent> out;
    for (const progressEvent& e : Events)
      if (e.Activity == activity) out.push_back(e);
    return out;
  }
  std::ptrdiff_t firstIndex(std::string_view activity) const {
    const auto it =
        std::find_if(Events.begin(), Events.end(), [&](const progressEvent& e) { return e.Activity == activity; });
    return it == Events.end() ? -1 : it - Events.begin();
  }
};

// The published folder must be the only new thing in the target, named by the work folder's digits,
// and hold exactly the expected tree with owner-only permissions.
void expectPublished(const restoreResult& result, const fs::path& target, const tree& expected) {
  const fs::path output(result.Output);
  EXPECT_EQ(output.parent_path(), fs::canonical(target));
  const std::string name = output.filename().string();
  ASSERT_TRUE(name.starts_with(kOutputPrefix)) << name;
  const std::string digits = name.substr(kOutputPrefix.size());
  EXPECT_FALSE(digits.empty());
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) << name;
  EXPECT_EQ(namesIn(target), std::vector<std::string>{name});
  EXPECT_EQ(treeOf(output), listingOf(expected));
  EXPECT_EQ(modeOf(output), 0700u);
  for (const auto& [item, content] : expected)
    EXPECT_EQ(modeOf(output / item), content == "<folder>" ? 0700u : 0600u) << item;
}

// Archives of the standard tools are made once for the whole program: every `age` run costs a second
// of scrypt.
class SingleRestoreWithAge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tempDir(scratch());
    const fs::path plainSource = root() / "zdroj";
    makeTree(plainSource, kSource);
    const fs::path manifestSource = root() / "zdroj-s-manifestom";
    makeTree(manifestSource, kSource);
    writeLegacyManifest(manifestSource);
    // GNU tar in its own default format, as anyone would have called it.
    runWithAgePrompts("tar -C '" + plainSource.string() + "' -cf - . | age -p -o '" + plainArchive().string() + "'");
    runWithAgePrompts("tar -C '" + manifestSource.string() + "' -cf - . | age -p -o '" + manifestArchive().string() +
                      "'");
    const std::string line = sha256sumLine(manifestArchive());
    writeFile(manifestArchive().string() + ".sha256", line);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static fs::path root() { return dir_->path(); }
  static fs::path plainArchive() { return root() / u8"záloha 2019.tar.age"; }
  static fs::path manifestArchive() { return root() / "zaloha-s-manifestom.tar.age"; }

  fs::path newTarget() {
    const fs::path target = root() / ("ciel-" + std::to_string(++targets_));
    fs::create_directory(target);
    return target;
  }

 private:
  static inline tempDir* dir_ = nullptr;
  static inline int targets_ = 0;
};

TEST_F(SingleRestoreWithAge, RestoresAnArchiveWithoutSideFileOrManifest) {
  const fs::path target = newTarget();
  recordedProgress progress;
  const Result<restoreResult> result =
      restoreWithVerification(Context(), plainArchive(), target, kPassphrase, progress.func());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->Files, kSourceFiles);
  EXPECT_EQ(result->Verified, 0);
  EXPECT_FALSE(result->ExternalChecksum);
  EXPECT_FALSE(result->Manifest);
  expectPublished(*result, target, kSource);

  // Unlocking comes first; then the whole encrypted file is read, to its last byte.
  EXPECT_TRUE(progress.of("Overujem šifrovaný archív").empty());
  const std::ptrdiff_t unlocking = progress.firstIndex("Odomykám archív");
  ASSERT_GE(unlocking, 0);
  EXPECT_EQ(progress.Events[static_cast<std::size_t>(unlocking)].Total, 0);
  const auto reading = progress.of("Obnovujem súbory");
  ASSERT_FALSE(reading.empty());
  EXPECT_GT(progress.firstIndex("Obnovujem súbory"), unlocking);
  const auto size = static_cast<std::int64_t>(fs::file_size(plainArchive()));
  EXPECT_EQ(reading.back().Done, size);
  for (const progressEvent& e : reading) EXPECT_EQ(e.Total, size);
  EXPECT_TRUE(progress.of("Overujem obnovené súbory").empty());
}

TEST_F(SingleRestoreWithAge, RestoresAndProvesAnArchiveWithSideFileAndManifest) {
  const fs::path target = newTarget();
  recordedProgress progress;
  const Result<restoreResult> result =
      restoreWithVerification(Context(), manifestArchive(), target, kPassphrase, progress.func());
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->Files, kSourceFiles);
  EXPECT_EQ(result->Verified, kSourceFiles);
  EXPECT_TRUE(result->ExternalChecksum);
  EXPECT_TRUE(result->Manifest);
  // The manifest proves the tree but is not part of it.
  expectPublished(*result, target, kSource);

  const auto size = static_cast<std::int64_t>(fs::file_size(manifestArchive()));
  const auto hashing = progress.of("Overujem šifrovaný archív");
  ASSERT_FALSE(hashing.empty());
  EXPECT_EQ(hashing.back().Done, size);
  EXPECT_LT(progress.firstIndex("Overujem šifrovaný archív"), progress.firstIndex("Odomykám archív"));

  const auto checking = progress.of("Overujem obnovené súbory");
  std::vector<std::string> paths;
  for (const progressEvent& e : checking) {
    EXPECT_EQ(e.Total, kSourceBytes);
    if (paths.empty() || paths.back() != e.Path) paths.push_back(e.Path);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Dokumenty/zmluva.pdf", "Dokumenty/Účtovníctvo 2024/faktúra.txt",
                                             "prázdny.txt"}));
  ASSERT_FALSE(checking.empty());
  EXPECT_EQ(checking.back().Done, checking.back().Total);
}

TEST_F(SingleRestoreWithAge, AWrongPasswordFailsBeforeAnythingIsWritten) {
  const fs::path target = newTarget();
  const Result<restoreResult> result = restoreWithVerification(Context(), plainArchive(), target, "Iné heslo", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(is(result.error(), errWrongPassword));
  EXPECT_TRUE(result.error().message().starts_with(errWrongPassword.message() + ": ")) << result.error().message();
  EXPECT_TRUE(namesIn(target).empty());
}

TEST_F(SingleRestore, SideFileMustNotBeALinkOrAPipe) {
  const std::string line = sha256sumLine(archive());
  writeFile(root() / u8"pravý súčet", line);
  struct kindCase {
    std::string Label;
    std::function<void()> Make;
  };
  const std::vector<kindCase> cases = {
      {"link to a valid side file", [&] { fs::create_symlink(root() / u8"pravý súčet", sideFile()); }},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(sideFile().c_str(), 0600), 0); }},
  };
  for (const kindCase& c : cases) {
    SCOPED_TRACE(c.Label);
    c.Make();
    EXPECT_EQ(outcomeText(restore()), kSideNotRegular);
    EXPECT_TRUE(namesIn(target()).empty());
    fs::remove_all(sideFile());
  }
}

TEST_F(SingleRestore, TheArchiveMustNotBeAPipeAndItsLinkIsFollowed) {
  const fs::path pipe = root() / u8"rúra.tar.age";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(outcomeText(restoreWithVerification(Context(), pipe, target(), kPassphrase, {})),
            "Archív musí byť bežný súbor");
  EXPECT_TRUE(namesIn(target()).empty());

  // A link to the archive restores it, and its side file is looked for beside the link.
  const fs::path link = root() / "odkaz.tar.age";
  fs::create_symlink(archive(), link);
  writeFile(link.string() + ".sha256", digestOf(readFile(archive())) + "  odkaz.tar.age\n");
  const Result<restoreResult> result = restoreWithVerification(Context(), link, target(), kPassphrase, {});
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_TRUE(result->ExternalChecksum);
  EXPECT_EQ(treeOf(result->Output), treeOf(source()));
}

// A line end inside the name would let the side file hold more than one line, even when the
// archive's own name carries it (no name on Windows holds one).
TEST_F(SingleRestore, ANameWithALineEndHasNoValidSideFile) {
  const std::string digest = digestOf(readFile(archive()));
  const std::string oddName = "dva\nriadky.tar.age";
  fs::copy_file(archive(), root() / oddName);
  writeFile(root() / (oddName + ".sha256"), digest + "  " + oddName + "\n");
  EXPECT_EQ(outcomeText(restoreWithVerification(Context(), root() / oddName, target(), kPassphrase, {})), kBadLine);
  EXPECT_TRUE(namesIn(target()).empty());
}

}  // namespace
}  // namespace custodex
