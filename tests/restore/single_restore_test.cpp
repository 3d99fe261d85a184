// Restoring older single archives as the standard tools made them: GNU tar piped into `age -p`,
// with and without a side file written by `sha256sum` and a manifest inside the TAR. Then the side
// file's rules, the archive's own checks, damage, cancellation and what a failure leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/format.hpp"
#include "formats/age/age.hpp"
#include "restore/single_restore.hpp"
#include "restore/single_restore_testkit.hpp"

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

template <class T>
std::string outcomeText(const Result<T>& r) {
  return r ? std::string("<success>") : r.error().message();
}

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

// Cheap archives for everything else: GNU tar output encrypted by our encryptor at a low work factor.
class SingleRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    makeTree(source(), {{"a.txt", "alfa\n"}, {"Priečinok", "<folder>"}, {"Priečinok/b.bin", contentOf(70'000, 2)}});
    gnuTar(source(), root() / "archiv.tar", true);
    encryptCheaply(root() / "archiv.tar", archive());
    fs::create_directory(target());
  }

  fs::path root() const { return dir_.path(); }
  fs::path source() const { return root() / "zdroj"; }
  fs::path archive() const { return root() / u8"archív.tar.age"; }
  fs::path sideFile() const { return root() / u8"archív.tar.age.sha256"; }
  fs::path target() const { return root() / u8"cieľ"; }

  Result<restoreResult> restore(const Context& ctx = Context(), const progressFunc& progress = {}) {
    return restoreWithVerification(ctx, archive(), target(), kPassphrase, progress);
  }

 private:
  tempDir dir_ = scratch();
};

constexpr std::string_view kBadLine = "Chybný záznam .sha256: očakávam jeden SHA-256, dve medzery a názov archívu";
constexpr std::string_view kBadDigest = "Chybný záznam .sha256: neplatný SHA-256";
constexpr std::string_view kBadSideFile = "Chybný vonkajší súčet: neplatný súbor .sha256";
constexpr std::string_view kSideNotRegular = "Chybný vonkajší súčet: .sha256 musí byť bežný súbor";
constexpr std::string_view kMismatch =
    "Vonkajší SHA-256 nesúhlasí. Archív je poškodený alebo súbor .sha256 patrí inému archívu";

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST_F(SingleRestore, SideFileLinesAreAcceptedOrRefusedByTheirExactForm) {
  const std::string line = sha256sumLine(archive());  // the tool's own form: digest, two spaces, name, LF
  const std::string digest = line.substr(0, 64);
  const std::string name = "archív.tar.age";
  ASSERT_EQ(line, digest + "  " + name + "\n");
  const std::string filler(4'096 - 64 - 2 - name.size(), 'x');
  struct sideCase {
    std::string Label;
    std::string Text;
    std::string_view Message;  // empty: the restore succeeds with the checksum confirmed
  };
  const std::vector<sideCase> cases = {
      {"as sha256sum wrote it", line, ""},
      {"upper-case digest, LF", upper(digest) + "  " + name + "\n", ""},
      {"CR LF", digest + "  " + name + "\r\n", ""},
      {"no line end", digest + "  " + name, ""},
      {"binary marker", digest + " *" + name + "\n", kBadLine},
      {"one space", digest + " " + name + "\n", kBadLine},
      {"another name", digest + "  archiv.tar.age\n", kBadLine},
      {"path instead of name", digest + "  ./" + name + "\n", kBadLine},
      {"second line", line + line, kBadLine},
      {"CR LF CR LF", digest + "  " + name + "\r\n\r\n", kBadLine},
      {"LF LF", digest + "  " + name + "\n\n", kBadLine},
      {"empty", "", kBadLine},
      {"digest alone", digest + "\n", kBadLine},
      {"short digest", digest.substr(1) + "  " + name + "\n", kBadLine},
      {"4096 bytes", digest + "  " + name + filler, kBadLine},
      {"not hexadecimal", std::string(64, 'g') + "  " + name + "\n", kBadDigest},
      {"another file's digest", digestOf("iný archív") + "  " + name + "\n", kMismatch},
      {"4097 bytes", line + std::string(4'097 - line.size(), '\n'), kBadSideFile},
  };
  for (const sideCase& c : cases) {
    SCOPED_TRACE(c.Label);
    writeFile(sideFile(), c.Text);
    const Result<restoreResult> result = restore();
    if (c.Message.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_TRUE(result->ExternalChecksum);
      EXPECT_EQ(result->Files, 2);
      EXPECT_EQ(treeOf(result->Output), treeOf(source()));
      fs::remove_all(result->Output);
    } else {
      EXPECT_EQ(outcomeText(result), c.Message);
    }
    EXPECT_TRUE(namesIn(target()).empty());
  }

  // A line end inside the name would let the side file hold more than one line, even when the
  // archive's own name carries it.
  const std::string oddName = "dva\nriadky.tar.age";
  fs::copy_file(archive(), root() / oddName);
  writeFile(root() / (oddName + ".sha256"), digest + "  " + oddName + "\n");
  EXPECT_EQ(outcomeText(restoreWithVerification(Context(), root() / oddName, target(), kPassphrase, {})), kBadLine);
  EXPECT_TRUE(namesIn(target()).empty());
}

TEST_F(SingleRestore, SideFileMustBeARegularFileItself) {
  const std::string line = sha256sumLine(archive());
  writeFile(root() / u8"pravý súčet", line);
  struct kindCase {
    std::string Label;
    std::function<void()> Make;
  };
  const std::vector<kindCase> cases = {
      {"folder", [&] { fs::create_directory(sideFile()); }},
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

TEST_F(SingleRestore, TheArchiveMustBeARegularFileAndItsLinkIsFollowed) {
  EXPECT_EQ(outcomeText(restoreWithVerification(Context(), root(), target(), kPassphrase, {})),
            "Archív musí byť bežný súbor");
  const fs::path pipe = root() / u8"rúra.tar.age";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(outcomeText(restoreWithVerification(Context(), pipe, target(), kPassphrase, {})),
            "Archív musí byť bežný súbor");
  const Result<restoreResult> missing =
      restoreWithVerification(Context(), root() / u8"chýba.tar.age", target(), kPassphrase, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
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

TEST_F(SingleRestore, NothingInTheTargetIsTouchedAndTheTargetMustBeAFolder) {
  makeTree(target(), {{"a.txt", "pôvodný obsah"}, {"Priečinok", "<folder>"}, {"Priečinok/b.bin", "iné"}});
  const tree before = treeOf(target());
  const Result<restoreResult> result = restore();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  tree after = treeOf(target());
  const std::string output = fs::path(result->Output).filename().string();
  for (auto it = after.begin(); it != after.end();) {
    if (it->first == output || it->first.starts_with(output + "/"))
      it = after.erase(it);
    else
      ++it;
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(treeOf(result->Output), treeOf(source()));

  const fs::path notFolder = root() / u8"súbor";
  writeFile(notFolder, "x");
  const Result<restoreResult> refused = restoreWithVerification(Context(), archive(), notFolder, kPassphrase, {});
  EXPECT_EQ(outcomeText(refused), sprintf("Cieľ %q nie je priečinok", notFolder.string()));
}

TEST_F(SingleRestore, DamagedOrCutPayloadFailsAndLeavesNoFolder) {
  const std::string sound = readFile(archive());
  std::string damaged = sound;
  damaged[damaged.size() / 2] ^= 0x01;
  writeFile(archive(), damaged);
  Result<restoreResult> result = restore();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("Obnova zlyhala: ")) << result.error().message();
  EXPECT_FALSE(is(result.error(), errWrongPassword));
  EXPECT_TRUE(namesIn(target()).empty());

  // The TAR ends chunks before the payload does, followed by zeros; without its last chunk the
  // payload is not authentic although every entry could be read.
  fs::remove(archive());
  std::string tar = readFile(root() / "archiv.tar");
  tar.append(200'000, '\0');
  writeFile(root() / "archiv.tar", tar);
  encryptCheaply(root() / "archiv.tar", archive());
  std::string whole = readFile(archive());
  ASSERT_TRUE(restore().has_value());
  fs::remove_all(target());
  fs::create_directory(target());
  constexpr std::size_t kSealedChunk = 65'536 + 16;
  const std::size_t lastChunk = (whole.size() - 150 - 16) % kSealedChunk;
  whole.resize(whole.size() - (lastChunk == 0 ? kSealedChunk : lastChunk));
  writeFile(archive(), whole);
  result = restore();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("Obnova zlyhala: ")) << result.error().message();
  EXPECT_TRUE(namesIn(target()).empty());
}

TEST_F(SingleRestore, CancellationStopsAtOnceAndLeavesNoFolder) {
  writeFile(sideFile(), sha256sumLine(archive()));
  for (const std::string_view activity : {"Overujem šifrovaný archív", "Obnovujem súbory"}) {
    SCOPED_TRACE(std::string(activity));
    Context ctx;
    bool later = false;
    const Result<restoreResult> result = restore(ctx, [&](const progressEvent& e) {
      if (ctx.cancelled()) later = later || e.Activity != activity;
      if (e.Activity == activity) ctx.cancel();
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(is(result.error(), errContextCanceled)) << result.error().message();
    EXPECT_FALSE(later);
    EXPECT_TRUE(namesIn(target()).empty());
  }
}

}  // namespace
}  // namespace custodex
