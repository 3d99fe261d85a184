#include "create/creation_resume.hpp"

#include <string>

#include "create/checkpoint.hpp"
#include "create/creation_recovery.hpp"
#include "create/output_label.hpp"
#include "names/portable_names.hpp"
#include "names/source_folders.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// The options the job was started with, as far as the checkpoint keeps them; the password and the
// recovery programs come from this run.
creationOptions resumedOptions(const creationCheckpoint& checkpoint, std::string_view password,
                               const std::vector<programAsset>& programs) {
  return creationOptions{.Private = checkpoint.Private,
                         .Passphrase = secretText(password),
                         .WarningAcknowledged = checkpoint.Private,
                         .NamesApproved = checkpoint.ApprovedNames,
                         .Medium = checkpoint.Medium,
                         .Sets = checkpoint.Sets,
                         .Programs = programs,
                         .PackageLimit = checkpoint.Limit,
                         .TestCapacity = checkpoint.Capacity};
}

Result<bool> somethingAt(const std::filesystem::path& path) {
  const Result<fileInfo> info = lstatPath(path);
  if (info) return true;
  if (isNotExist(info.error())) return false;
  return std::unexpected(info.error());
}

}  // namespace

Result<jobResult> resumeCreation(const Context& ctx, const std::filesystem::path& chosenFolder,
                                 std::string_view password, const std::vector<programAsset>& programs,
                                 const progressFunc& progress) {
  const std::filesystem::path workFolder = TRY(canonicalDirectory(chosenFolder));
  const creationCheckpoint checkpoint = TRY(readCheckpoint(workFolder));
  const std::filesystem::path outputParent = workFolder.parent_path();
  const std::filesystem::path published = TRY(publishedFolder(outputParent, checkpoint));
  if (TRY(somethingAt(published))) return recoverPublished(ctx, workFolder, published, progress, checkpoint);

  // The names are planned again from the stored selection; the metadata fingerprint proves they
  // came out as before.
  const sourcePlan plan = TRY(preparePortableSources(ctx, checkpoint.Sources, outputParent, progress));
  return continueCreation(ctx, workFolder, plan, checkpoint, progress, resumedOptions(checkpoint, password, programs));
}

}  // namespace custodex
