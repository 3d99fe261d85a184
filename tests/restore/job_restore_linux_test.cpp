// The job restore over what only Linux gives here: a target whose file size limit makes every write
// fail as a full disc would (setrlimit in a child process), a target given through a symbolic link,
// and the modes of what is restored.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "restore/job_restore.hpp"
#include "restore/restore_publish.hpp"
#include "restore/restore_testkit.hpp"

namespace custodex {
namespace {

using namespace restoretest;

// The source's archive laid out on one disc folder, in a scratch folder of its own.
struct archiveOnOneDisc {
  tempDir Dir = scratch();
  sourceTree Source = makeSource(Dir.path());
  fs::path Disc = Dir.path() / "disk01";

  archiveOnOneDisc() {
    const writtenArchive archive = writeArchive(Source.Selected, Dir.path() / "staging", {});
    layOut(archive, {Disc}, std::vector<std::int64_t>(archive.Packages.size(), 1));
  }
};

TEST(JobRestore, RestoredFoldersAndFilesAreTheOwnersAlone) {
  const archiveOnOneDisc laid;
  const tempDir& dir = laid.Dir;
  const fs::path& disc = laid.Disc;
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);
  const auto result = restoreJob(Context(), disc, target, "", {}, {});
  ASSERT_TRUE(result) << result.error().message();
  struct stat st {};
  ASSERT_EQ(::stat(result->Output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((fs::path(result->Output) / u8"Dáta/m-video.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(JobRestore, TargetThatRefusesDataEndsTheRestoreAndLeavesNothing) {
  const archiveOnOneDisc laid;
  const tempDir& dir = laid.Dir;
  const fs::path& disc = laid.Disc;
  const fs::path target = dir.path() / u8"cieľ";
  fs::create_directories(target);

  // A file size limit makes every write past 4 KiB fail as a full disc would; in a child process,
  // so that the limit binds nobody else. The child reports through its exit status and a file.
  const fs::path report = dir.path() / u8"správa dieťaťa.txt";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4'096, 4'096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const auto result = restoreJob(Context(), disc, target, "", {}, {});
    std::ofstream(report) << outcomeText(result);
    ::_exit(!result && isStorageFailure(result.error()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const std::string text = readFile(report);
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("Zápis do "), std::string::npos) << text;
  EXPECT_EQ(namesIn(target), std::set<std::string>{});
}

TEST(JobRestore, TargetGivenThroughALinkIsResolved) {
  const archiveOnOneDisc laid;
  const tempDir& dir = laid.Dir;
  const sourceTree& source = laid.Source;
  const fs::path& disc = laid.Disc;
  const fs::path target = dir.path() / u8"skutočný cieľ";
  fs::create_directories(target);
  fs::create_directory_symlink(target, dir.path() / u8"odkaz na cieľ");

  const auto result = restoreJob(Context(), disc, dir.path() / u8"odkaz na cieľ", "", {}, {});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(fs::path(result->Output).parent_path(), target);
  EXPECT_EQ(filesIn(result->Output), source.Files);
}

}  // namespace
}  // namespace custodex
