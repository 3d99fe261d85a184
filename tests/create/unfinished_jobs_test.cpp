// Finding unfinished creations: the work folders in the places searched, and the folder a person
// picks in a chooser, whichever of the three folders they take for it.
#include "create/unfinished_jobs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "create/interrupted_creation.hpp"
#include "create/work_folder.hpp"
#include "platform/paths.hpp"
#include "testing/distribution.hpp"
#include "testing/files.hpp"
#include "testing/scratch.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// The start times in these tests are offsets from this one, so the age order is fixed: kStart + 60
// is a minute newer than kStart, whatever the clock says when the test runs.
constexpr std::int64_t kStart = 1'767'225'600;  // 2026-01-01T00:00:00Z

// Members are initialised in the order they are declared, and the later ones are built from Root,
// which itself needs Tmp, so the order must stay. Root is made canonical because the tests compare
// whole paths; a symbolic link in the temporary path could otherwise make equal folders look
// different.
struct scene {
  tempDir Tmp = testing::scratch();
  fs::path Root = fs::canonical(Tmp.path());
  fs::path Dist = testing::writeDistribution(Root / "dist");
  fs::path Src = Root / "zdroje";
  fs::path A = Root / "a";
  fs::path B = Root / "b";

  scene() {
    testing::writeFile(Src / "list.txt", "alfa");
    fs::create_directories(A);
    fs::create_directories(B);
  }
  fs::path interrupted(const fs::path& parent, std::int64_t start) {
    return testing::interruptedCreation(parent, {pathText(Src)}, Dist, false, start);
  }
};

// Keeps the order of the jobs, which the first test relies on to check that the newest comes
// first.
std::vector<fs::path> workFoldersOf(const std::vector<unfinishedJob>& jobs) {
  std::vector<fs::path> folders;
  for (const unfinishedJob& job : jobs) folders.push_back(job.WorkFolder);
  return folders;
}

// Each job once, newest first, with where it will be published; what only looks like a work folder
// (a damaged checkpoint, a file) and places that do not exist add nothing.
TEST(UnfinishedJobs, FoundOnceEachNewestFirst) {
  scene s;
  const fs::path older = s.interrupted(s.A, kStart);
  const fs::path newer = s.interrupted(s.B, kStart + 60);
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  // The folder has the right prefix and a checkpoint file, but "{}" holds none of a job's data, so
  // the name alone must not make it a job.
  testing::writeFile(s.A / pathFromText(std::string(kWorkFolderPrefix) + "poskodeny") / pathFromText(kCheckpointFile),
                     "{}");
  testing::writeFile(s.A / pathFromText(std::string(kWorkFolderPrefix) + "subor"), "x");

  // Folders a and b are each given twice in different spellings, and "chyba" is never created. A
  // search that told places apart by their text would report both jobs twice.
  const Result<std::vector<unfinishedJob>> found =
      findUnfinishedJobs(Context(), {s.A, s.B, s.A / "." / "", s.B / ".." / "b", s.Root / "chyba"});
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(workFoldersOf(*found), (std::vector<fs::path>{newer, older}));
  for (const unfinishedJob& job : *found) {
    EXPECT_EQ(job.Published.parent_path(), job.WorkFolder.parent_path());
    EXPECT_EQ(pathText(job.Published.filename()), "CUSTODEX_" + job.Checkpoint.OutputLabel);
  }

  // Cancelled before the search starts, so the result must be an error, not an empty list that
  // would read as "no jobs here".
  const Context cancelled;
  cancelled.cancel();
  EXPECT_FALSE(findUnfinishedJobs(cancelled, {s.A}));
}

TEST(UnfinishedJobs, APickedFolderLeadsToItsJob) {
  scene s;
  const fs::path work = s.interrupted(s.A, kStart);
  const fs::path first = s.interrupted(s.B, kStart);
  const fs::path second = s.interrupted(s.B, kStart + 1);
  ASSERT_FALSE(work.empty());
  const std::vector<unfinishedJob> jobs = *findUnfinishedJobs(Context(), {s.A});
  ASSERT_EQ(jobs.size(), 1u);
  // Only the path is taken from the search; nothing creates this folder, so its row checks a pick
  // that does not exist on disk.
  const fs::path promised = jobs.front().Published;
  // Lies directly under Root, outside a and b, so it cannot affect the rows that pick those
  // folders.
  const fs::path damaged = s.Root / pathFromText(std::string(kWorkFolderPrefix) + "7");
  testing::writeFile(damaged / pathFromText(kCheckpointFile), "{}");
  const std::string nothingHere =
      "V priečinku %s nie je rozpracovaná príprava. Vyberte priečinok, ktorý ste pri príprave zvolili v okne „Kam "
      "uložiť pracovný priečinok archívu?“, alebo priečinok CUSTODEX_… uvedený v súhrne pred vytvorením.";

  // A row with an Error expects failure with exactly that text, and its Found is not looked at.
  // The row with another output name picks a path inside folder a, which does hold a job: a name
  // that does not match must be refused, not answered with that other job.
  const struct {
    std::string Name;
    fs::path Picked;
    std::vector<fs::path> Found;
    std::string Error;
  } cases[] = {
      {"the work folder", work, {work}, ""},
      {"the work folder with a separator", work / "", {work}, ""},
      {"the folder chosen for the work", s.A, {work}, ""},
      {"the promised output, not there yet", promised, {work}, ""},
      {"a folder with two jobs", s.B, {first, second}, ""},
      {"another output in the same folder",
       s.A / "CUSTODEX_2026-01-01_00-00-00-00000000",
       {},
       sprintf(nothingHere, pathText(s.A / "CUSTODEX_2026-01-01_00-00-00-00000000"))},
      {"a folder without jobs", s.Src, {}, sprintf(nothingHere, pathText(s.Src))},
      {"a damaged work folder",
       damaged,
       {},
       "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho stavové súbory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<std::vector<unfinishedJob>> led = unfinishedJobsFrom(Context(), c.Picked);
    if (!c.Error.empty()) {
      ASSERT_FALSE(led);
      EXPECT_EQ(led.error().message(), c.Error);
      continue;
    }
    ASSERT_TRUE(led) << led.error().message();
    // Both sides are sorted because the rows list folders in no particular order: {first, second}
    // is oldest first. The order of the results is checked by the test above.
    std::vector<fs::path> folders = workFoldersOf(*led);
    std::sort(folders.begin(), folders.end());
    std::vector<fs::path> expected = c.Found;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders, expected);
  }
}

}  // namespace
}  // namespace custodex
