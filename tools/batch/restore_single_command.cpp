/*
 * Restores one archive file with the password from standard input, after checking that there are
 * exactly two arguments and neither looks like an option.
 */
#include "batch/restore_single_command.hpp"

#include <iostream>

#include "base/context.hpp"
#include "batch/batch_support.hpp"
#include "platform/paths.hpp"
#include "restore/single_restore.hpp"

namespace custodex::batch {

int runRestoreSingleCommand(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0].starts_with("--") || args[1].starts_with("--")) {
    std::cerr << kRestoreSingleUsage << std::endl;
    return 2;
  }
  const Result<secretText> password = readUnlockPassword(std::cin);
  // A refused password becomes a failed restore result, so both failures share the report and exit
  // code below, and the restore is not started without a password.
  const Result<restoreResult> result =
      password ? restoreWithVerification(Context(), pathFromText(args[0]), pathFromText(args[1]), password->view(),
                                         printProgress(std::cerr))
               : Result<restoreResult>(password.error());
  if (!result) {
    reportFailure(std::cerr, result.error());
    return 1;
  }
  std::cout << "Obnovené súbory: " << result->Files << '\n';
  std::cout << "Overené podľa manifestu: " << result->Verified << '\n';
  // A missing checksum does not fail the run; it only changes this line.
  std::cout << "Kontrolný súčet archívu: " << (result->ExternalChecksum ? "súhlasí" : "nebol priložený") << '\n';
  std::cout << result->Output << std::endl;
  return 0;
}

}  // namespace custodex::batch
