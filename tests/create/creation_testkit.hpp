// Helpers of the creation job tests: source trees and a distribution of recovery programs written
// on the spot, custodex-batch run as a real child process, looks into work folders, and the
// published archive restored with the standard tools alone (age, GNU tar) and compared with the
// sources byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "create/checkpoint.hpp"
#include "create/create_testkit.hpp"
#include "create/work_folder.hpp"
#include "formats/json/strict.hpp"
#include "package/package_manifest.hpp"
#include "platform/temp.hpp"
#include "testing/age_tool.hpp"
#include "testing/batch.hpp"
#include "testing/digest.hpp"
#include "testing/distribution.hpp"
#include "testing/files.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"
#include "testing/sha256sum.hpp"

namespace custodex::creationtest {

namespace fs = std::filesystem;
using testing::batchCommand;
using testing::contentOf;
using testing::environmentList;
using testing::fileDigestOf;
using testing::readText;
using testing::runBatch;
using testing::writeDistribution;
using testing::writeText;

// Every entry below root by its "/"-separated relative path: a file's content, or "<folder>".
using treeContent = std::map<std::string, std::string>;
inline constexpr std::string_view kFolderMark = "<folder>";

inline treeContent treeOf(const fs::path& root) {
  treeContent tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).generic_string();
    tree[name] = entry.is_directory() ? std::string(kFolderMark) : readText(entry.path());
  }
  return tree;
}

inline void writeTree(const fs::path& root, const treeContent& tree) {
  for (const auto& [name, content] : tree) {
    if (content == kFolderMark) {
      fs::create_directories(root / name);
      continue;
    }
    fs::create_directories((root / name).parent_path());
    writeText(root / name, content);
  }
}

// The work folders in an output parent folder.
inline std::vector<fs::path> workFoldersIn(const fs::path& parent) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(parent))
    if (entry.path().filename().string().starts_with(kWorkFolderPrefix)) found.push_back(entry.path());
  return found;
}

// The published folders in an output parent folder.
inline std::vector<fs::path> publishedIn(const fs::path& parent) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(parent))
    if (entry.path().filename().string().starts_with("CUSTODEX_")) found.push_back(entry.path());
  return found;
}

// Identity and modification time of a file: what stays the same only when nobody rewrote it.
struct fileStamp {
  std::uint64_t Inode = 0;
  std::int64_t ModifiedNanoseconds = 0;
  friend bool operator==(const fileStamp&, const fileStamp&) = default;
};

inline fileStamp stampOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Overwrites one byte of a file in place and gives it back its modification time, so that only
// the content tells the change.
inline void changeByteKeepingTime(const fs::path& path, std::size_t offset) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    const char old = static_cast<char>(file.get());
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(static_cast<char>(old ^ 0x5a));
    ASSERT_TRUE(file.good());
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Gives the file another modification time, leaving its content.
inline void touch(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Every package that the readable checkpoint records is in the work folder, whole.
inline void expectRecordedPackagesIntact(const fs::path& work) {
  const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
  if (!checkpoint) return;
  for (const packageInfo& package : checkpoint->Completed) {
    const fs::path file = work / "baliky" / package.Name;
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), package.SizeBytes) << file;
    EXPECT_EQ(fileDigestOf(file), package.Sha256) << file;
  }
}

// ---- custodex-batch as a child process ----

// Interrupts a run when the activity begins for the count-th time (the batch tool's test hook).
inline environmentList interruptAt(const std::string& activity, const std::string& how = "kill", int count = 1) {
  return {"CUSTODEX_BATCH_TEST_INTERRUPT_AT=" + activity, "CUSTODEX_BATCH_TEST_INTERRUPT=" + how,
          "CUSTODEX_BATCH_TEST_INTERRUPT_COUNT=" + std::to_string(count)};
}

inline constexpr int kKilled = 128 + SIGKILL;

// A run of custodex-batch that stopped itself (SIGSTOP) and is killed when this goes away.
class stoppedBatch {
 public:
  stoppedBatch(const environmentList& environment, const std::vector<std::string>& args) {
    const std::vector<std::string> command = batchCommand(environment, args);
    std::vector<char*> argv = {const_cast<char*>("env")};
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "env", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    stopped_ = pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  stoppedBatch(const stoppedBatch&) = delete;
  stoppedBatch& operator=(const stoppedBatch&) = delete;
  ~stoppedBatch() { kill(); }

  bool stopped() const { return stopped_; }
  // Ends the run the hard way; returns once the process is gone.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
};

// ---- the published archive restored with standard tools ----

// Runs `age` on a terminal (it reads passphrases from nowhere else) and answers every prompt.
inline int runAge(std::vector<std::string> args, const std::string& passphrase) {
  args.insert(args.begin(), "age");
  return testing::runWithAgePrompts(args, passphrase).status;
}

// The packages of set 1 of a published archive, in name order over all its disc folders.
inline std::vector<fs::path> publishedPackages(const fs::path& published) {
  std::vector<fs::path> packages;
  for (const auto& disc : fs::directory_iterator(published)) {
    if (!disc.is_directory() || !disc.path().filename().string().starts_with("disk")) continue;
    for (const auto& file : fs::directory_iterator(disc.path() / "ARCHIV")) packages.push_back(file.path());
  }
  std::sort(packages.begin(), packages.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return packages;
}

// Restores the archive the way its README tells a person without this program to: every package
// decrypted with age (PRIVATE) and unpacked with GNU tar into a folder of its own, then the parts of
// every large file joined in part order. Returns the restored tree (".custodex" left out).
inline treeContent restoreWithStandardTools(const fs::path& published, const fs::path& scratch,
                                            const std::string& passphrase) {
  treeContent restored;
  std::map<std::string, std::map<std::int64_t, std::string>> parts;  // path → offset → bytes
  int number = 0;
  for (const fs::path& package : publishedPackages(published)) {
    SCOPED_TRACE(package.string());
    const fs::path folder = scratch / ("balik-" + std::to_string(++number));
    fs::create_directories(folder);
    fs::path tarFile = package;
    if (package.extension() == ".age") {
      tarFile = scratch / (package.stem().string());
      EXPECT_EQ(runAge({"-d", "-o", tarFile.string(), package.string()}, passphrase), 0);
    }
    const testing::ProcessResult tar =
        testing::runProcess("env", {"LC_ALL=C.UTF-8", "tar", "-xf", tarFile.string(), "-C", folder.string()});
    EXPECT_EQ(tar.status, 0) << tar.err;
    packageManifest record;
    const std::string text = readText(folder / ".custodex/package.json");
    EXPECT_TRUE(jsonStrict(std::string_view(text), record).has_value()) << text;
    for (const contentEntry& entry : record.Entries) {
      if (entry.Kind == kEntryChunk) parts[entry.Path][entry.Offset] = readText(folder / entry.StoredPath);
    }
    for (const auto& [name, content] : treeOf(folder))
      if (!name.starts_with(".custodex")) restored[name] = content;
  }
  for (const auto& [path, pieces] : parts) {
    std::string joined;
    for (const auto& [offset, bytes] : pieces) {
      EXPECT_EQ(offset, static_cast<std::int64_t>(joined.size())) << path;
      joined += bytes;
    }
    restored[path] = joined;
  }
  return restored;
}

// Every disc folder of every set passes `sha256sum -c` of its own SHA256SUMS.txt.
inline void expectChecksumsPass(const fs::path& published) {
  std::vector<fs::path> discs;
  for (const auto& entry : fs::recursive_directory_iterator(published))
    if (entry.path().filename() == "SHA256SUMS.txt") discs.push_back(entry.path().parent_path());
  EXPECT_FALSE(discs.empty());
  for (const fs::path& disc : discs) {
    const testing::ProcessResult check = testing::runProcess(
        "sh", {"-c", "cd \"$1\" && LC_ALL=C.UTF-8 sha256sum --quiet --strict -c SHA256SUMS.txt", "sh", disc.string()});
    EXPECT_EQ(check.status, 0) << disc << "\n" << check.out << check.err;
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
