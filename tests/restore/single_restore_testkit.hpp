// Helpers of the single-archive restore tests on every system: scratch folders, files and trees read
// back with the standard library, TAR streams of a folder made by our own TAR writer, encryption by
// our own encryptor at a cheap work factor, and side files. TAR streams made by GNU tar and Python's
// tarfile, the `age` command and modes are in single_restore_linux_testkit.hpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/tar/tar_writer.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "restore/single_restore.hpp"
#include "testing/digest.hpp"
#include "testing/files.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex::singletest {

namespace fs = std::filesystem;

using custodex::testing::contentOf;
using custodex::testing::digestOf;
using custodex::testing::genericTextOf;
using custodex::testing::outcomeText;
using custodex::testing::readFile;
using custodex::testing::scratch;
using custodex::testing::textOf;
using custodex::testing::utf8Name;
using custodex::testing::writeFile;

// Not ASCII on purpose: the passphrase must reach the decryption as the same UTF-8 bytes.
inline constexpr std::string_view kPassphrase = "Staré heslo archívu 2019";
inline constexpr std::string_view kWorkPrefix = ".Custodex-rozpracovane-";
inline constexpr std::string_view kOutputPrefix = "Custodex-obnova-";

// A tree as the tests write it: every item by its relative path, folders as "<folder>" and files as
// their content.
using tree = std::map<std::string, std::string>;

// How a file shows in a listing: its size and digest, short enough to read in a failure message.
inline std::string fileNote(std::string_view content) {
  return "file " + std::to_string(content.size()) + " B " + digestOf(content).substr(0, 16);
}

// The listing that a tree of expected items gives.
inline tree listingOf(const tree& items) {
  tree out;
  for (const auto& [name, content] : items) out[name] = content == "<folder>" ? content : fileNote(content);
  return out;
}

// The listing of everything below a folder on disk; links and other kinds show as what they are.
inline tree treeOf(const fs::path& root) {
  tree out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = genericTextOf(fs::relative(it->path(), root));
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      out[name] = "<link>";
    else if (fs::is_directory(status))
      out[name] = "<folder>";
    else if (fs::is_regular_file(status))
      out[name] = fileNote(readFile(it->path()));
    else
      out[name] = "<other>";
  }
  return out;
}

// Writes the tree below root (which may exist already).
inline void makeTree(const fs::path& root, const tree& items) {
  fs::create_directories(root);
  for (const auto& [name, content] : items) {
    if (content == "<folder>")
      fs::create_directories(root / utf8Name(name));
    else
      writeFile(root / utf8Name(name), content);
  }
}

inline std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(textOf(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// The folder's contents as a TAR stream of our own writer, in name order, every name starting with
// "./" as GNU tar names them when told "." (the folder itself left out).
inline void ownTar(const fs::path& folder, const fs::path& tarPath) {
  std::vector<fs::path> items;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) items.push_back(entry.path());
  std::sort(items.begin(), items.end());
  auto run = [&]() -> Result<> {
    fileHandle out = TRY(createExclusive(tarPath));
    tarWriter tar(out);
    for (const fs::path& item : items) {
      const bool isFolder = fs::is_directory(item);
      const std::string data = isFolder ? std::string() : readFile(item);
      TRY(tar.writeHeader({.Name = "./" + genericTextOf(item.lexically_relative(folder)),
                           .Size = static_cast<std::int64_t>(data.size()),
                           .Mode = isFolder ? 0755u : 0644u,
                           .ModTime = 1'600'000'000,
                           .Type = isFolder ? tarEntryType::directory : tarEntryType::regular}));
      TRY(tar.write(asBytes(data)));
    }
    TRY(tar.close());
    return out.close();
  };
  const Result<> done = run();
  ASSERT_TRUE(done.has_value()) << done.error().message();
}

// The side file's line for the archive: its digest, two spaces and its name, as sha256sum writes it.
inline std::string sideFileLine(const fs::path& archive) {
  return digestOf(readFile(archive)) + "  " + textOf(archive.filename()) + "\n";
}

// Encrypts a file into a new one with our encryptor at a low scrypt cost, streaming in large blocks.
// The restore accepts any work factor up to 20, so these archives differ from the command's ones
// only in the seconds they save.
inline constexpr unsigned kCheapWorkFactor = 10;

inline void encryptCheaply(const fs::path& plainPath, const fs::path& agePath) {
  auto run = [&]() -> Result<> {
    fileHandle in = TRY(openRead(plainPath));
    fileHandle out = TRY(createExclusive(agePath));
    age::fileKey key{};
    TRY(crypto::randomBytes(key));
    const age::stanza s = TRY(age::scryptStanza(key, kPassphrase, kCheapWorkFactor));
    auto enc = TRY(age::encryptor::openWithStanzas(out, key, std::span(&s, 1)));
    Bytes buffer(1 << 20);
    TRY(copyBytes(enc, in, -1, buffer));
    TRY(enc.close());
    return out.close();
  };
  const Result<> done = run();
  ASSERT_TRUE(done.has_value()) << done.error().message();
}

// Cheap archives for most cases: a TAR of our own writer encrypted by our encryptor at a low work
// factor.
class SingleRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    makeTree(source(), {{"a.txt", "alfa\n"}, {"Priečinok", "<folder>"}, {"Priečinok/b.bin", contentOf(70'000, 2)}});
    ownTar(source(), root() / "archiv.tar");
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

inline constexpr std::string_view kBadLine =
    "Chybný záznam .sha256: očakávam jeden SHA-256, dve medzery a názov archívu";
inline constexpr std::string_view kSideNotRegular = "Chybný vonkajší súčet: .sha256 musí byť bežný súbor";

}  // namespace custodex::singletest
