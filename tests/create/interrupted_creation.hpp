// An unfinished creation made on the spot: a job started on real sources and stopped by its first
// progress report, right after its work folder and first checkpoint exist, as when the user presses
// "Zrušiť" at once. What the tests of finding and continuing unfinished creations start from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "create/creation_job.hpp"
#include "media/recovery.hpp"
#include "names/portable_names.hpp"
#include "platform/paths.hpp"

namespace custodex::testing {

inline constexpr const char* kInterruptedPassword = "heslo";

// The work folder of a job on sources, stopped in parent (made when missing); empty (and a test
// failure) when the job did not stop unfinished.
inline std::filesystem::path interruptedCreation(const std::filesystem::path& parent,
                                                 const std::vector<std::string>& sources,
                                                 const std::filesystem::path& distribution, bool isPrivate,
                                                 std::int64_t startUnixSeconds) {
  std::filesystem::create_directories(parent);
  Result<sourcePlan> plan = preparePortableSources(Context(), sources, parent);
  if (!plan) {
    ADD_FAILURE() << plan.error().message();
    return {};
  }
  const creationOptions options{.Private = isPrivate,
                                .Passphrase = isPrivate ? kInterruptedPassword : "",
                                .WarningAcknowledged = isPrivate,
                                .NamesApproved = !plan->changes.empty(),
                                .Medium = "bd25",
                                .Sets = 1,
                                .Programs = distributionAssets(distribution)};
  const Context ctx;
  const Result<jobResult> ran = createResumableJob(
      ctx, *plan, [&](const progressEvent&) { ctx.cancel(); }, startUnixSeconds, options);
  plan->close();
  const unfinishedJobError* unfinished = ran ? nullptr : ran.error().payload<unfinishedJobError>();
  if (unfinished == nullptr) {
    ADD_FAILURE() << "the job did not stop unfinished: " << (ran ? ran->Output : ran.error().message());
    return {};
  }
  return pathFromText(unfinished->Directory);
}

}  // namespace custodex::testing
