#include "batch/resume_command.hpp"

#include <iostream>
#include <optional>

#include "base/context.hpp"
#include "batch/batch_support.hpp"
#include "create/checkpoint.hpp"
#include "create/creation_job.hpp"
#include "create/creation_resume.hpp"
#include "media/recovery.hpp"
#include "names/source_folders.hpp"
#include "platform/paths.hpp"

namespace custodex::batch {
namespace {

Result<jobResult> resume(const std::string& chosen) {
  const Context ctx;
  const progressFunc progress = printProgress(std::cerr);
  // Only the checkpoint tells whether the job needs its password.
  const std::filesystem::path workFolder = TRY(canonicalDirectory(pathFromText(chosen)));
  const creationCheckpoint checkpoint = TRY(readCheckpoint(workFolder));
  const secretText password = checkpoint.Private ? readPasswordLine(std::cin) : secretText();

  reportProgress(progress, {.Activity = "Pripravujem programy na obnovu"});
  recoveryProgramSet programs = TRY(recoveryPrograms(ctx));
  const cleanupGuard programsCleanup(programs.Cleanup);
  return resumeCreation(ctx, workFolder, password.view(), programs.Assets, progress);
}

}  // namespace

int runResumeCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << kResumeUsage << std::endl;
    return 2;
  }
  const Result<jobResult> result = resume(args[0]);
  if (!result) {
    reportFailure(std::cerr, result.error());
    return 1;
  }
  // A published archive whose work folder stayed behind still needs a resume to finish the job:
  // scripts learn it the way they learn of any unfinished job.
  if (const std::optional<Error> leftover = leftoverWorkError(*result)) {
    reportFailure(std::cerr, *leftover);
    return 1;
  }
  std::cout << result->Output << std::endl;
  return 0;
}

}  // namespace custodex::batch
