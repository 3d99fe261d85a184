// The creation job run in this process on real folders, as its tests on every system and on Linux
// set it up: a selection of three packages, a distribution of recovery programs, the progress
// reports of a run, and jobs created, interrupted and resumed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.hpp"
#include "create/creation_job.hpp"
#include "create/creation_recovery.hpp"
#include "create/creation_resume.hpp"
#include "create/creation_testkit.hpp"
#include "create/output_label.hpp"
#include "media/recovery.hpp"
#include "names/portable_names.hpp"
#include "package/job_manifest.hpp"

namespace custodex::creationtest {

using testing::outcomeText;

inline constexpr std::int64_t kPackageLimit = 1'000'000;
inline constexpr std::int64_t kStart = 1'893'456'789;
inline constexpr std::string_view kPassphrase = "Tajné heslo 2026";
inline constexpr std::string_view kUnfinishedIntro =
    "Príprava nie je dokončená. Dokončené balíky ostali bezpečne rozpracované. Zvoľte Vytvoriť archív → "
    "Pokračovať v rozpracovanej príprave.\nPracovný priečinok: ";

// Three packages under the limit: the small items together, then a large file in two parts.
inline treeContent selection() {
  return {{"Dokumenty", std::string(kFolderMark)},
          {"Dokumenty/a.txt", contentOf(200'000, 1)},
          {"Dokumenty/poznámky", std::string(kFolderMark)},
          {"Dokumenty/poznámky/ž.txt", "poznámka"},
          {"Dokumenty/prázdny", ""},
          {"Dokumenty/prázdny priečinok", std::string(kFolderMark)},
          {"Dokumenty/veľký.bin", contentOf(1'500'000, 2)}};
}

// Records every activity reported and, once an activity starting with `trigger` begins, runs
// `action` (once).
struct progressLog {
  std::vector<std::string> Activities;
  std::string Trigger;
  std::function<void()> Action;

  progressFunc callback() {
    return [this](const progressEvent& event) {
      if (!Activities.empty() && Activities.back() == event.Activity) return;
      Activities.push_back(event.Activity);
      if (!Trigger.empty() && event.Activity.starts_with(Trigger) && Action) {
        Action();
        Action = nullptr;
      }
    };
  }
  bool saw(std::string_view activity) const { return std::ranges::find(Activities, activity) != Activities.end(); }
  bool wrotePackages() const {
    return std::ranges::any_of(Activities, [](const std::string& a) { return a.starts_with("Vytváram balík"); });
  }
};

class CreationJob : public testing::createTest {
 protected:
  void SetUp() override {
    createTest::SetUp();
    writeTree(root() / "zdroje", selection());
    fs::create_directories(out());
    programs_ = distributionAssets(writeDistribution(root() / "distribucia"));
  }

  fs::path out() const { return root() / "vystup"; }
  fs::path source() const { return root() / "zdroje" / "Dokumenty"; }
  // Where a job started at kStart publishes: its start time and the beginning of its identifier.
  fs::path expectedOutput(const jobManifest& manifest) const {
    const Result<std::string> label = outputLabel(formatLocalTime(kStart), manifest.ArchiveID);
    EXPECT_TRUE(label.has_value()) << outcomeText(label);
    return out() / utf8Name("CUSTODEX_" + label.value_or(""));
  }

  // Where the job of the work folder publishes, as its checkpoint tells.
  fs::path publishedFor(const fs::path& work) const {
    const Result<creationCheckpoint> checkpoint = readCheckpoint(work);
    EXPECT_TRUE(checkpoint.has_value()) << outcomeText(checkpoint);
    if (!checkpoint) return {};
    const Result<fs::path> published = publishedFolder(out(), *checkpoint);
    EXPECT_TRUE(published.has_value()) << outcomeText(published);
    return published.value_or(fs::path());
  }

  sourcePlan plan() {
    auto prepared = preparePortableSources(Context(), {textOf(source())}, out());
    EXPECT_TRUE(prepared.has_value()) << outcomeText(prepared);
    return prepared ? std::move(*prepared) : sourcePlan();
  }

  creationOptions options(bool isPrivate) const {
    return creationOptions{.Private = isPrivate,
                           .Passphrase = isPrivate ? secretText(kPassphrase) : secretText(),
                           .WarningAcknowledged = isPrivate,
                           .NamesApproved = true,
                           .Medium = "dvd",
                           .Programs = programs_,
                           .PackageLimit = kPackageLimit};
  }

  Result<jobResult> create(bool isPrivate, const progressFunc& progress, const Context& ctx = Context(),
                           std::int64_t start = kStart) {
    const sourcePlan selected = plan();
    return createResumableJob(ctx, selected, progress, start, options(isPrivate));
  }

  Result<jobResult> resume(const fs::path& work, std::string_view password, const progressFunc& progress = {}) {
    return resumeCreation(Context(), work, password, programs_, progress);
  }

  fs::path onlyWorkFolder() const {
    const std::vector<fs::path> found = workFoldersIn(out());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }

  // The job interrupted by a cancellation once the activity begins; returns its work folder.
  fs::path interruptedAt(const std::string& activity, bool isPrivate = false) {
    const Context ctx;
    progressLog log{.Trigger = activity, .Action = [&] { ctx.cancel(); }};
    const Result<jobResult> result = create(isPrivate, log.callback(), ctx);
    EXPECT_FALSE(result.has_value());
    if (!result) {
      EXPECT_TRUE(is(result.error(), errContextCanceled)) << result.error().message();
    }
    return onlyWorkFolder();
  }

  treeContent sources() const { return treeOf(root() / "zdroje"); }

  std::vector<programAsset> programs_;
};

}  // namespace custodex::creationtest
