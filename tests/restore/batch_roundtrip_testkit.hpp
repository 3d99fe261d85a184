// Helpers of the round-trip tests: selections written with the standard library, the trees on disk
// read back whole, disc folders copied into drive folders of their own, and custodex-batch run as a
// real child process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testing/batch.hpp"
#include "testing/digest.hpp"
#include "testing/distribution.hpp"
#include "testing/files.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex::roundtrip {

namespace fs = std::filesystem;

using custodex::testing::contentOf;
using custodex::testing::digestOf;
using custodex::testing::namesIn;
using custodex::testing::readFile;
using custodex::testing::runBatch;
using custodex::testing::writeDistribution;
using custodex::testing::writeFile;

inline constexpr std::string_view kFolder = "<folder>";

// One item of a selection: its name below the source parent, the name under which the archive
// keeps it once the changes are approved, and its content (kFolder for a folder).
struct sourceItem {
  std::string Source;
  std::string Archived;
  std::string Content;
};

// Every item of a tree by its "/"-separated relative path: kFolder, a file's note (fileNote), or
// what else it is.
using treeListing = std::map<std::string, std::string>;

// A file by its size and SHA-256: equal notes are equal contents, and a failure message stays short.
inline std::string fileNote(std::string_view content) {
  return std::to_string(content.size()) + " B " + digestOf(content);
}

inline void writeSelection(const fs::path& root, const std::vector<sourceItem>& items) {
  for (const sourceItem& item : items) {
    if (item.Content == kFolder)
      fs::create_directories(root / item.Source);
    else
      writeFile(root / item.Source, item.Content);
  }
}

// What a restore of the selection must give: every item under its archived name, with the folders
// that the names imply.
inline treeListing archivedTree(const std::vector<sourceItem>& items) {
  treeListing tree;
  for (const sourceItem& item : items) {
    tree[item.Archived] = item.Content == kFolder ? item.Content : fileNote(item.Content);
    for (fs::path parent = fs::path(item.Archived).parent_path(); !parent.empty(); parent = parent.parent_path())
      tree[parent.generic_string()] = std::string(kFolder);
  }
  return tree;
}

inline treeListing treeOf(const fs::path& root) {
  treeListing tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      tree[name] = "<link>";
    else if (fs::is_directory(status))
      tree[name] = std::string(kFolder);
    else if (fs::is_regular_file(status))
      tree[name] = fileNote(readFile(it->path()));
    else
      tree[name] = "<other>";
  }
  return tree;
}

// The items below root whose permissions are not the owner-only ones that the program gives
// (0700 folders, 0600 files), with the mode they have.
inline std::map<std::string, int> notOwnerOnly(const fs::path& root) {
  std::map<std::string, int> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0) throw std::runtime_error("lstat " + entry.path().string());
    const int mode = static_cast<int>(st.st_mode & 07777);
    if (mode != (S_ISDIR(st.st_mode) ? 0700 : 0600)) found[entry.path().lexically_relative(root).native()] = mode;
  }
  return found;
}

// The entries of a disc folder (itself included) whose permissions differ from what every reader of
// the burned disc needs: folders and the Linux programs 0755, every other file 0644.
inline std::map<std::string, int> notOpenToAll(const fs::path& disc) {
  std::map<std::string, int> found;
  const auto check = [&](const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
    const int mode = static_cast<int>(st.st_mode & 07777);
    const std::string name = path.filename().native();
    const bool program = S_ISDIR(st.st_mode) || name.ends_with(".run") || name.ends_with("age-linux");
    if (mode != (program ? 0755 : 0644)) found[path.lexically_relative(disc.parent_path()).native()] = mode;
  };
  check(disc);
  for (const auto& entry : fs::recursive_directory_iterator(disc)) check(entry.path());
  return found;
}

// Moves one disc folder into a folder of its own, the way a drive shows a burned disc: no other disc
// lies beside it under its label.
inline void insertDisc(const fs::path& discFolder, const fs::path& drive) {
  fs::create_directories(drive.parent_path());
  fs::rename(discFolder, drive);
}

}  // namespace custodex::roundtrip
