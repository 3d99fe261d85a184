// Helpers of the creation job tests on every system: source trees and a distribution of recovery
// programs written on the spot, looks into work folders, and a published archive's disc folders
// checked against their own checksum lists. What needs Linux (custodex-batch as a child process,
// the archive restored with age and GNU tar, sha256sum) is in creation_linux_testkit.hpp.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "create/checkpoint.hpp"
#include "create/create_testkit.hpp"
#include "create/work_folder.hpp"
#include "package/package_manifest.hpp"
#include "platform/paths.hpp"
#include "testing/digest.hpp"
#include "testing/distribution.hpp"
#include "testing/files.hpp"
#include "testing/outcome.hpp"
#include "testing/utf8_name.hpp"

namespace custodex::creationtest {

namespace fs = std::filesystem;
using testing::contentOf;
using testing::genericTextOf;
using testing::readText;
using testing::textOf;
using testing::utf8Name;
using testing::writeDistribution;
using testing::writeText;

// The file's SHA-256 digest in lower-case hex.
inline std::string fileDigestOf(const fs::path& file) { return testing::digestOf(readText(file)); }

// Every entry below root by its "/"-separated relative path: a file's content, or "<folder>".
using treeContent = std::map<std::string, std::string>;
inline constexpr std::string_view kFolderMark = "<folder>";

inline treeContent treeOf(const fs::path& root) {
  treeContent tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = genericTextOf(entry.path().lexically_relative(root));
    tree[name] = entry.is_directory() ? std::string(kFolderMark) : readText(entry.path());
  }
  return tree;
}

// Writes the tree below root. Files get a modification time of whole seconds, which every system
// can give back exactly (changeByteKeepingTime): Windows sets file times through std::filesystem
// to the second only.
inline void writeTree(const fs::path& root, const treeContent& tree) {
  const auto stamp = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(1);
  for (const auto& [name, content] : tree) {
    const fs::path path = root / utf8Name(name);
    if (content == kFolderMark) {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    writeText(path, content);
    fs::last_write_time(path, stamp);
  }
}

// The work folders in an output parent folder.
inline std::vector<fs::path> workFoldersIn(const fs::path& parent) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(parent))
    if (textOf(entry.path().filename()).starts_with(kWorkFolderPrefix)) found.push_back(entry.path());
  return found;
}

// The published folders in an output parent folder.
inline std::vector<fs::path> publishedIn(const fs::path& parent) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(parent))
    if (textOf(entry.path().filename()).starts_with("CUSTODEX_")) found.push_back(entry.path());
  return found;
}

// Identity and modification time of a file: what stays the same only when nobody rewrote it.
struct fileStamp {
  fileIdentity Identity;
  std::int64_t ModifiedNanoseconds = 0;
  friend bool operator==(const fileStamp&, const fileStamp&) = default;
};

inline fileStamp stampOf(const fs::path& path) {
  const Result<fileInfo> info = statPath(path);
  EXPECT_TRUE(info.has_value()) << testing::outcomeText(info);
  if (!info) return {};
  return {info->Identity, info->modifiedUnixNanoseconds()};
}

// Overwrites one byte of a file in place and gives it back its modification time, so that only
// the content tells the change (the file must have a time of whole seconds, as writeTree gives).
inline void changeByteKeepingTime(const fs::path& path, std::size_t offset) {
  const fs::file_time_type before = fs::last_write_time(path);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const char old = static_cast<char>(file.get());
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(old ^ 0x5a));
    ASSERT_TRUE(file.good());
  }
  fs::last_write_time(path, before);
  ASSERT_EQ(fs::last_write_time(path), before);
}

// Every package that the readable checkpoint records is in the work folder, whole.
inline void expectRecordedPackagesIntact(const fs::path& work) {
  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  if (!checkpoint) return;
  for (const packageInfo& package : checkpoint->Completed) {
    const fs::path file = work / "baliky" / utf8Name(package.Name);
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), package.SizeBytes) << file;
    EXPECT_EQ(fileDigestOf(file), package.Sha256) << file;
  }
}

// Every disc folder of every set lists each of its files in its SHA256SUMS.txt, with the digest the
// file has ("<digest>  <path>" lines, as sha256sum -c reads them).
inline void expectChecksumListsHold(const fs::path& published) {
  std::vector<fs::path> discs;
  for (const auto& entry : fs::recursive_directory_iterator(published))
    if (entry.path().filename() == "SHA256SUMS.txt") discs.push_back(entry.path().parent_path());
  EXPECT_FALSE(discs.empty());
  for (const fs::path& disc : discs) {
    SCOPED_TRACE(textOf(disc));
    std::set<std::string> onDisc;
    for (const auto& entry : fs::recursive_directory_iterator(disc))
      if (entry.is_regular_file()) onDisc.insert(genericTextOf(entry.path().lexically_relative(disc)));
    onDisc.erase("SHA256SUMS.txt");
    std::set<std::string> listed;
    std::istringstream lines(readText(disc / "SHA256SUMS.txt"));
    for (std::string line; std::getline(lines, line);) {
      ASSERT_GT(line.size(), 66u) << line;
      ASSERT_EQ(line.substr(64, 2), "  ") << line;
      const std::string name = line.substr(66);
      listed.insert(name);
      EXPECT_EQ(fileDigestOf(disc / utf8Name(name)), line.substr(0, 64)) << name;
    }
    EXPECT_EQ(listed, onDisc);
  }
}

// The layout of a published folder with one set of one disc.
inline void expectOneDiscLayout(const fs::path& published) {
  EXPECT_EQ(testing::namesIn(published),
            (std::set<std::string>{"disk01", "manifest.json", "README.txt", "predzapisova-referencia.json",
                                   "vysledok-pripravy.json"}));
  EXPECT_EQ(testing::namesIn(published / "disk01"),
            (std::set<std::string>{"ARCHIV", "PROGRAM", "TOOLS", "LICENSES", "README.txt", "manifest.json",
                                   "medium.json", "SHA256SUMS.txt"}));
}

}  // namespace custodex::creationtest
