// Restoring older single archives: the side file's rules, the archive's own checks, damage,
// cancellation and what a failure leaves behind. Archives made by GNU tar and age, side files by
// sha256sum, links and named pipes in place of the archive or its side file, and names with a line
// end are in single_restore_linux_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Runs whole restores on a small archive that the fixture builds anew for each test, then judges
// what comes back and what is left on disk. Each test first alters one input (side file, archive
// bytes, target or context) and then calls the restore. A success is checked by listing the output
// folder against the source tree; a refusal by its message or error kind, mostly together with a
// target that holds nothing. Output lands inside the target, so a test that needs it empty again
// after a success must clear it.
constexpr std::string_view kBadDigest = "Chybný záznam .sha256: neplatný SHA-256";
constexpr std::string_view kBadSideFile = "Chybný vonkajší súčet: neplatný súbor .sha256";
constexpr std::string_view kMismatch =
    "Vonkajší SHA-256 nesúhlasí. Archív je poškodený alebo súbor .sha256 patrí inému archívu";

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST_F(SingleRestore, SideFileLinesAreAcceptedOrRefusedByTheirExactForm) {
  const std::string line = sideFileLine(archive());  // sha256sum's form: digest, two spaces, name, LF
  const std::string digest = line.substr(0, 64);
  const std::string name = "archív.tar.age";
  // Pads the name so that the whole text is exactly 4096 bytes: 64 for the digest, 2 spaces, 15
  // for the name (its "í" takes two bytes in UTF-8) and 4015 of filler.
  const std::string filler(4'096 - 64 - 2 - name.size(), 'x');
  struct sideCase {
    std::string Label;
    std::string Text;
    std::string_view Message;  // empty: the restore succeeds with the checksum confirmed
  };
  // The message shows which check refused the text. At 4096 bytes it is still judged as a line,
  // while 4097 bytes (the 82-byte line and 4015 line feeds) are refused as a file. Sixty-four "g"
  // have the right shape but are not hexadecimal, and a well-formed digest of other content fails
  // only as a mismatch.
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
      // Only regular files count; the archive's folder entry does not.
      EXPECT_EQ(result->Files, 2);
      EXPECT_EQ(treeOf(pathFromText(result->Output)), treeOf(source()));
      // Clears the output so that the check closing the loop body holds for accepted and refused
      // cases alike.
      fs::remove_all(pathFromText(result->Output));
    } else {
      EXPECT_EQ(outcomeText(result), c.Message);
    }
    EXPECT_TRUE(namesIn(target()).empty());
  }
}

// A folder under the side file's name must be refused, not taken for a missing side file, which
// would let the restore go on without a checksum.
TEST_F(SingleRestore, SideFileMustBeARegularFileItself) {
  fs::create_directory(sideFile());
  EXPECT_EQ(outcomeText(restore()), kSideNotRegular);
  EXPECT_TRUE(namesIn(target()).empty());
}

TEST_F(SingleRestore, TheArchiveMustBeAnExistingRegularFile) {
  EXPECT_EQ(outcomeText(restoreWithVerification(Context(), root(), target(), kPassphrase, {})),
            "Archív musí byť bežný súbor");
  // The cause must survive as a "does not exist" error that callers can test for, so the kind is
  // checked and not the wording.
  const Result<restoreResult> missing =
      restoreWithVerification(Context(), root() / u8"chýba.tar.age", target(), kPassphrase, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
  EXPECT_TRUE(namesIn(target()).empty());
}

TEST_F(SingleRestore, NothingInTheTargetIsTouchedAndTheTargetMustBeAFolder) {
  makeTree(target(), {{"a.txt", "pôvodný obsah"}, {"Priečinok", "<folder>"}, {"Priečinok/b.bin", "iné"}});
  const tree before = treeOf(target());
  const Result<restoreResult> result = restore();
  ASSERT_TRUE(result.has_value()) << result.error().message();
  tree after = treeOf(target());
  const std::string output = textOf(pathFromText(result->Output).filename());
  // Takes the new output folder out of the listing, leaving only what was there before. The "/" in
  // the prefix keeps a sibling whose name merely begins with the output's name in the comparison.
  for (auto it = after.begin(); it != after.end();) {
    if (it->first == output || it->first.starts_with(output + "/"))
      it = after.erase(it);
    else
      ++it;
  }
  EXPECT_EQ(after, before);
  EXPECT_EQ(treeOf(pathFromText(result->Output)), treeOf(source()));

  const fs::path notFolder = root() / u8"súbor";
  writeFile(notFolder, "x");
  const Result<restoreResult> refused = restoreWithVerification(Context(), archive(), notFolder, kPassphrase, {});
  EXPECT_EQ(outcomeText(refused), sprintf("Cieľ %q nie je priečinok", pathText(notFolder)));
}

TEST_F(SingleRestore, DamagedOrCutPayloadFailsAndLeavesNoFolder) {
  const std::string sound = readFile(archive());
  std::string damaged = sound;
  // One flipped bit in the middle lies far beyond the 150-byte header, so the passphrase still
  // opens the file key and the fault must not be reported as a wrong password.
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
  // The 200,000 zeros exceed three 65,536-byte chunks, so the final chunk holds nothing but
  // padding and cutting it loses no entry.
  std::string tar = readFile(root() / "archiv.tar");
  tar.append(200'000, '\0');
  writeFile(root() / "archiv.tar", tar);
  encryptCheaply(root() / "archiv.tar", archive());
  std::string whole = readFile(archive());
  // Control run: the padded archive restores while whole, so the later failure can come only from
  // the cut.
  ASSERT_TRUE(restore().has_value());
  fs::remove_all(target());
  fs::create_directory(target());
  constexpr std::size_t kSealedChunk = 65'536 + 16;
  // Size of the final sealed chunk, each chunk carrying a 16-byte tag. The 150 bytes are the age
  // header with one scrypt stanza and a two-digit work factor (22 + 36 + 44 + 48), and the 16 are
  // the payload nonce. A one-digit kCheapWorkFactor would shorten the header by a byte and shift
  // the cut. A remainder of 0 means the final chunk is full.
  const std::size_t lastChunk = (whole.size() - 150 - 16) % kSealedChunk;
  whole.resize(whole.size() - (lastChunk == 0 ? kSealedChunk : lastChunk));
  writeFile(archive(), whole);
  result = restore();
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().message().starts_with("Obnova zlyhala: ")) << result.error().message();
  EXPECT_TRUE(namesIn(target()).empty());
}

TEST_F(SingleRestore, CancellationStopsAtOnceAndLeavesNoFolder) {
  writeFile(sideFile(), sideFileLine(archive()));
  for (const std::string_view activity : {"Overujem šifrovaný archív", "Obnovujem súbory"}) {
    SCOPED_TRACE(std::string(activity));
    Context ctx;
    bool later = false;
    const Result<restoreResult> result = restore(ctx, [&](const progressEvent& e) {
      // Tested before the cancel below, so the event that triggers it does not count. More events
      // of the same activity are tolerated; one of another activity means the restore moved on to
      // a new stage.
      if (ctx.cancelled()) later = later || e.Activity != activity;
      if (e.Activity == activity) ctx.cancel();
    });
    // Also fails if the activity was never reported, since nothing would then have cancelled the
    // restore.
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(is(result.error(), errContextCanceled)) << result.error().message();
    EXPECT_FALSE(later);
    EXPECT_TRUE(namesIn(target()).empty());
  }
}

}  // namespace
}  // namespace custodex
