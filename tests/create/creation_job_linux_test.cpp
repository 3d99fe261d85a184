// The creation job's archives as a person without this program meets them on Linux: restored with
// age and GNU tar and checked with sha256sum, fresh in both modes and after a resumption; and a
// clean-up that fails after publishing (an immutable file, which only Linux can make here).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "create/creation_job_testkit.hpp"
#include "create/creation_linux_testkit.hpp"

namespace custodex {
namespace {

using namespace creationtest;

class StandardTools : public CreationJob, public ::testing::WithParamInterface<bool> {};

TEST_P(StandardTools, RestoreAFreshArchive) {
  const bool isPrivate = GetParam();
  const Result<jobResult> result = create(isPrivate, {});
  ASSERT_TRUE(result.has_value()) << outcomeText(result);
  const fs::path published = expectedOutput(result->Manifest);
  expectChecksumsPass(published);
  const fs::path scratch = root() / "obnova";
  fs::create_directories(scratch);
  EXPECT_EQ(restoreWithStandardTools(published, scratch, isPrivate ? std::string(kPassphrase) : ""), sources());
}

INSTANTIATE_TEST_SUITE_P(BothModes, StandardTools, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Private" : "Standard"; });

TEST_F(CreationJob, ResumedArchiveRestoresWithTheStandardTools) {
  const fs::path work = interruptedAt("Vytváram balík 2/");
  const Result<jobResult> resumed = resume(work, "");
  ASSERT_TRUE(resumed.has_value()) << outcomeText(resumed);
  const fs::path published(resumed->Output);
  expectChecksumsPass(published);
  const fs::path scratch = root() / "obnova";
  fs::create_directories(scratch);
  EXPECT_EQ(restoreWithStandardTools(published, scratch, ""), sources());
}

// A file that not even root may remove, until this goes away.
class immutableFile {
 public:
  explicit immutableFile(const fs::path& path) : path_(path) {
    writeText(path, "nedá sa odstrániť");
    made_ = testing::runProcess("chattr", {"+i", path.string()}).status == 0;
  }
  immutableFile(const immutableFile&) = delete;
  immutableFile& operator=(const immutableFile&) = delete;
  ~immutableFile() { release(); }
  bool made() const { return made_; }
  void release() {
    if (made_) testing::runProcess("chattr", {"-i", path_.string()});
    made_ = false;
  }

 private:
  fs::path path_;
  bool made_ = false;
};

// chattr +i: Windows has no immutable flag that a test could set and take back.
TEST_F(CreationJob, FailedCleanUpStillTellsWhereTheFinishedArchiveIs) {
  std::optional<immutableFile> stuck;
  progressLog log{.Trigger = "Pripravujem disk 1/",
                  .Action = [&] { stuck.emplace(onlyWorkFolder() / "baliky" / u8"zaseknutý"); }};
  const Result<jobResult> result = create(false, log.callback());
  if (stuck && !stuck->made()) GTEST_SKIP() << "this file system cannot make a file immutable";
  // The archive is finished, so the job succeeded; the folder it could not remove comes with it.
  ASSERT_TRUE(result.has_value()) << outcomeText(result);
  const jobResult* finished = &*result;
  const fs::path work = onlyWorkFolder();
  EXPECT_EQ(finished->LeftoverWorkFolder, work.string());
  ASSERT_TRUE(finished->CleanupFailure.has_value());
  const std::string failure = finished->CleanupFailure->message();
  EXPECT_TRUE(
      failure.starts_with("Archív bol dokončený, ale pracovný stav ostal v " + work.string() + ": Odstránenie "))
      << failure;
  EXPECT_EQ(finished->Output, expectedOutput(finished->Manifest).string());
  EXPECT_EQ(finished->Manifest.PackageCount, 3);
  expectChecksumsPass(expectedOutput(finished->Manifest));
  // Told as a job that still needs a resume, it reads like every unfinished job.
  const std::optional<Error> leftover = leftoverWorkError(*finished);
  ASSERT_TRUE(leftover.has_value());
  ASSERT_NE(as<unfinishedJobError>(*leftover), nullptr);
  EXPECT_EQ(as<unfinishedJobError>(*leftover)->Directory, work.string());
  EXPECT_EQ(leftover->message(), std::string(kUnfinishedIntro) + work.string() + "\n" + failure);

  // The job is complete; resuming it only checks the published folder and removes the work folder.
  stuck->release();
  progressLog again;
  const Result<jobResult> recovered = resume(work, "", again.callback());
  ASSERT_TRUE(recovered.has_value()) << outcomeText(recovered);
  EXPECT_EQ(recovered->Manifest, finished->Manifest);
  EXPECT_FALSE(again.wrotePackages());
  EXPECT_FALSE(fs::exists(work));
}

}  // namespace
}  // namespace custodex
