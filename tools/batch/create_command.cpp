/*
 * Turns arguments into a creation request, completes it with the passphrase and the recovery
 * programs, and hands it to createResumableJob. Arguments are judged first, so a mistake in them
 * costs no input line and no preparation. Name changes are settled just before the job, so
 * unapproved ones end the run without starting it. Standard output gets the output folder alone;
 * messages and progress go to standard error.
 */
#include "batch/create_command.hpp"

#include <iostream>
#include <optional>

#include "base/context.hpp"
#include "base/format.hpp"
#include "base/time.hpp"
#include "batch/batch_support.hpp"
#include "create/creation_job.hpp"
#include "media/recovery.hpp"
#include "names/portable_names.hpp"
#include "platform/paths.hpp"

namespace custodex::batch {
namespace {

// Options is only partly filled by the parser: create() adds the passphrase, the programs and the
// name approval, which is why it takes the request by non-const reference.
struct createRequest {
  std::string Out;
  std::vector<std::string> Sources;
  bool ApproveNames = false;
  creationOptions Options;
};

// The request, or the text of what is wrong with the arguments.
Result<createRequest> parseCreate(const std::vector<std::string>& args) {
  createRequest request;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After a lone "--" everything is a source, so in "-- --private" the second word names a file.
    // A word with a single dash is a source even before that.
    if (!options || !arg.starts_with("--")) {
      request.Sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
    } else if (arg == "--private") {
      request.Options.Private = true;
    } else if (arg == "--approve-names") {
      request.ApproveNames = true;
    } else if (arg == "--out" || arg == "--medium" || arg == "--sets" || arg == "--package-limit" ||
               arg == "--test-capacity") {
      // The check keeps args[++i] inside the list, and the increment steps over the value so that
      // the loop does not take it for a source.
      if (i + 1 == args.size()) return errorf("Chýba hodnota voľby %s", arg);
      const std::string& value = args[++i];
      if (arg == "--out") {
        request.Out = value;
      } else if (arg == "--medium") {
        request.Options.Medium = value;
      } else {
        const std::optional<std::int64_t> number = parseCount(value);
        if (!number) return errorf("Neplatné číslo voľby %s: %q", arg, value);
        // The limit is applied before the narrowing to int: 5000000000 becomes 1000 instead of a
        // wrapped number.
        if (arg == "--sets")
          request.Options.Sets = static_cast<int>(std::min<std::int64_t>(*number, 1'000));
        else if (arg == "--package-limit")
          request.Options.PackageLimit = *number;
        else
          request.Options.TestCapacity = *number;
      }
    } else {
      return errorf("Neznáma voľba %s", arg);
    }
  }
  if (request.Out.empty()) return Error("Chýba voľba --out");
  if (request.Sources.empty()) return Error("Chýbajú zdroje");
  return request;
}

void listChanges(const std::vector<nameChange>& changes) {
  std::cerr << "Názvy, ktoré treba upraviť (schváľte ich voľbou --approve-names):" << std::endl;
  for (const nameChange& change : changes)
    std::cerr << sprintf("%q → %q: %s", change.Original, change.Archived, change.Reason) << std::endl;
}

Result<jobResult> create(createRequest& request) {
  const Context ctx;
  const progressFunc progress = printProgress(std::cerr);
  creationOptions& options = request.Options;
  if (options.Private) {
    options.Passphrase = readPasswordLine(std::cin);
    options.WarningAcknowledged = true;
  }
  reportProgress(progress, {.Activity = "Pripravujem programy na obnovu"});
  recoveryProgramSet programs = TRY(recoveryPrograms(ctx));
  // Placed after the TRY, when there is something to clean, and before the first later return. The
  // clean-up therefore also runs when names are refused, and otherwise only once
  // createResumableJob, which is given these programs, has returned.
  const cleanupGuard programsCleanup(programs.Cleanup);
  options.Programs = programs.Assets;

  const sourcePlan plan = TRY(preparePortableSources(ctx, request.Sources, pathFromText(request.Out), progress));
  // With no changes the run goes on without --approve-names. Otherwise the whole list is printed
  // first, so the user can judge it and repeat the command with the option.
  if (!plan.changes.empty() && !request.ApproveNames) {
    listChanges(plan.changes);
    return Error("Úpravy názvov neboli schválené");
  }
  options.NamesApproved = request.ApproveNames;
  return createResumableJob(ctx, plan, progress, nowUnixSeconds(), options);
}

}  // namespace

int runCreateCommand(const std::vector<std::string>& args) {
  Result<createRequest> request = parseCreate(args);
  if (!request) {
    reportFailure(std::cerr, request.error());
    std::cerr << kCreateUsage << std::endl;
    return 2;
  }
  const Result<jobResult> result = create(*request);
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
