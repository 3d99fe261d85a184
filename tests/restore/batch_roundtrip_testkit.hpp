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

#include "base/bytes.hpp"
#include "formats/crypto/crypto.hpp"
#include "testing/process.hpp"
#include "testing/files.hpp"
#include "testing/locations.hpp"

namespace custodex::roundtrip {

namespace fs = std::filesystem;

using custodex::testing::writeFile;
using custodex::testing::readFile;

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

// Deterministic bytes that differ from file to file and from block to block.
inline std::string contentOf(std::size_t size, std::uint32_t seed) {
  std::string text(size, '\0');
  std::uint32_t state = 2654435761u * (seed + 1);
  for (char& c : text) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

// A file by its size and SHA-256: equal notes are equal contents, and a failure message stays short.
inline std::string fileNote(std::string_view content) {
  return std::to_string(content.size()) + " B " + hexEncode(crypto::sha256(asBytes(content)));
}

inline void writeSelection(const fs::path& root, const std::vector<sourceItem>& items) {
  for (const sourceItem& item : items) {
    if (item.Content == kFolder) fs::create_directories(root / item.Source);
    else writeFile(root / item.Source, item.Content);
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
    if (fs::is_symlink(status)) tree[name] = "<link>";
    else if (fs::is_directory(status)) tree[name] = std::string(kFolder);
    else if (fs::is_regular_file(status)) tree[name] = fileNote(readFile(it->path()));
    else tree[name] = "<other>";
  }
  return tree;
}

inline std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().native());
  return names;
}

// The items below root whose permissions are not the owner-only ones that the program gives
// (0700 folders, 0600 files), with the mode they have.
inline std::map<std::string, int> notOwnerOnly(const fs::path& root) {
  std::map<std::string, int> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st{};
    if (::lstat(entry.path().c_str(), &st) != 0) throw std::runtime_error("lstat " + entry.path().string());
    const int mode = static_cast<int>(st.st_mode & 07777);
    if (mode != (S_ISDIR(st.st_mode) ? 0700 : 0600)) found[entry.path().lexically_relative(root).native()] = mode;
  }
  return found;
}

// Moves one disc folder into a folder of its own, the way a drive shows a burned disc: no other disc
// lies beside it under its label.
inline void insertDisc(const fs::path& discFolder, const fs::path& drive) {
  fs::create_directories(drive.parent_path());
  fs::rename(discFolder, drive);
}

// ---- custodex-batch as a child process ----

inline std::string batchProgram() { return testing::builtProgram("custodex-batch"); }

// Runs custodex-batch in a UTF-8 locale, with the settings ("NAME=value") in its environment.
inline testing::ProcessResult runBatch(const std::vector<std::string>& settings, const std::vector<std::string>& args,
                                       const std::string& input = "") {
  std::vector<std::string> command = {"LC_ALL=C.UTF-8"};
  command.insert(command.end(), settings.begin(), settings.end());
  command.push_back(batchProgram());
  command.insert(command.end(), args.begin(), args.end());
  return testing::runProcess("env", command, input);
}

// A distribution of recovery programs for the creation: every required name with some content.
inline fs::path writeDistribution(const fs::path& folder) {
  writeFile(folder / "PROGRAM/CUSTODEX-Windows.exe", "MZ program pre Windows");
  writeFile(folder / "PROGRAM/CUSTODEX-Linux.run", "#!/bin/sh\necho obnova\n");
  writeFile(folder / "TOOLS/age-linux", "\x7f" "ELF age");
  writeFile(folder / "LICENSES/age.txt", "BSD-3-Clause");
  return folder;
}

}  // namespace custodex::roundtrip
