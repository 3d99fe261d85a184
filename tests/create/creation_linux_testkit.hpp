// Helpers of the creation job tests that need Linux: custodex-batch run as a real child process,
// and the published archive restored with the standard tools alone (age, GNU tar) and compared with
// the sources byte for byte, its disc folders checked with sha256sum. The portable helpers are in
// creation_testkit.hpp.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "create/creation_testkit.hpp"
#include "formats/json/strict.hpp"
#include "testing/age_tool.hpp"
#include "testing/batch.hpp"
#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex::creationtest {

using testing::batchCommand;
using testing::environmentList;
using testing::runBatch;

// Gives the file another modification time, leaving its content.
inline void touch(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec -= 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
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

}  // namespace custodex::creationtest
