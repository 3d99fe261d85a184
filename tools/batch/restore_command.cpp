/*
 * Restores an archive described by a manifest, answering the engine's requests for discs from the
 * folders on the command line. The manifest is loaded before the password, so a location that
 * cannot be loaded fails without touching standard input. The parsed arguments must live until the
 * restore returns, because the disc prompt refers to them. Failures go to standard error, the
 * counts and problems to standard output.
 */
#include "batch/restore_command.hpp"

#include <cstddef>
#include <iostream>
#include <memory>
#include <optional>

#include "base/context.hpp"
#include "base/format.hpp"
#include "batch/batch_support.hpp"
#include "package/job_manifest.hpp"
#include "platform/paths.hpp"
#include "restore/job_restore.hpp"

namespace custodex::batch {
namespace {

struct restoreArguments {
  std::string Location;
  std::string Target;
  std::vector<std::filesystem::path> Discs;  // offered in this order
  bool SkipMissing = false;
};

std::optional<restoreArguments> parseArguments(const std::vector<std::string>& args) {
  restoreArguments parsed;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A "--disc" at the very end has no value, fails the second test and falls to the "--" branch,
    // so it is refused like an unknown option.
    if (args[i] == "--skip-missing") {
      parsed.SkipMissing = true;
    } else if (args[i] == "--disc" && i + 1 < args.size()) {
      parsed.Discs.push_back(pathFromText(args[++i]));
    } else if (args[i].starts_with("--")) {
      return std::nullopt;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return std::nullopt;
  parsed.Location = positional[0];
  parsed.Target = positional[1];
  return parsed;
}

// Answers the engine's disc prompt with the next folder not offered yet; when none is left, skips
// the package or ends the restore with the engine's own words.
askDiscFunc discPrompt(const restoreArguments& args) {
  // The position is shared, so copies of the prompt continue one sequence. Each folder is offered
  // once, whichever disc is asked for: with two folders the third request finds none and goes on
  // to the skip or the error below.
  auto next = std::make_shared<std::size_t>(0);
  return [&args, next](const discInfo&, std::int64_t, const std::string& message) -> Result<std::filesystem::path> {
    if (*next < args.Discs.size()) return args.Discs[(*next)++];
    // Wrapping errPackageSkipped marks this answer as a skip; the plain error below carries the
    // message alone.
    if (args.SkipMissing) return errorf("%s: %w", message, errPackageSkipped);
    return Error(message);
  };
}

void printResult(const jobRestoreResult& result) {
  std::cout << "Obnovené súbory: " << result.Files << '\n';
  std::cout << "Neobnovené súbory: " << result.Failed << '\n';
  // Index 0 stands for the archive as a whole, so such a problem is printed without package and
  // disc numbers.
  for (const packageProblem& problem : result.Problems) {
    if (problem.Index == 0)
      std::cout << "Problém archívu: " << problem.Reason << '\n';
    else
      std::cout << sprintf("Problém balíka %d na disku %d: %s", problem.Index, problem.Disc, problem.Reason) << '\n';
  }
  // Complete or not, a disc that gave a damaged copy needs replacing.
  for (const damagedDisc& disc : result.Damaged) std::cerr << damagedDiscText(disc) << '\n';
  std::cout << result.Output << std::endl;
}

Result<jobRestoreResult> restore(const restoreArguments& args) {
  // Only the manifest tells whether the archive needs its password.
  const loadedJob job = TRY(loadJob(pathFromText(args.Location)));
  // An empty password returns from here, before restoreJob is called. The secret is a named local
  // because restoreJob receives only a view of it.
  const secretText password =
      job.Manifest.Encryption == "age-scrypt" ? TRY(readUnlockPassword(std::cin)) : secretText();
  return restoreJob(Context(), pathFromText(args.Location), pathFromText(args.Target), password.view(),
                    discPrompt(args), printProgress(std::cerr));
}

}  // namespace

int runRestoreCommand(const std::vector<std::string>& args) {
  const std::optional<restoreArguments> parsed = parseArguments(args);
  if (!parsed) {
    std::cerr << kRestoreUsage << std::endl;
    return 2;
  }
  const Result<jobRestoreResult> result = restore(*parsed);
  if (!result) {
    reportFailure(std::cerr, result.error());
    return 1;
  }
  printResult(*result);
  // A partial restore is still a result: its counts and folder are printed, and only the exit code
  // sets it apart.
  return result->Partial ? 3 : 0;
}

}  // namespace custodex::batch
