/*
 * Re-verifies an already published archive and then finishes the clean-up its job never completed.
 * One verification session gathers the checks of the disc folders, and its overall outcome is
 * judged once, after the last of them. Each earlier return leaves the work folder in place, so the
 * recovery can be tried again.
 */
#include "create/creation_recovery.hpp"

#include "create/creation_publish.hpp"
#include "create/work_lock.hpp"
#include "media/reference_records.hpp"
#include "platform/paths.hpp"
#include "verify/reference_validation.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verification_records.hpp"
#include "verify/verification_session.hpp"

namespace custodex {

Result<jobResult> recoverPublished(const Context& ctx, const std::filesystem::path& workFolder,
                                   const std::filesystem::path& published, const progressFunc& progress,
                                   const creationCheckpoint& checkpoint) {
  fileHandle lock = TRY(acquireWorkLock(workFolder));
  const std::filesystem::path referencePath = published / pathFromText(kReferenceFileName);
  const loadedReference loaded = TRY(loadReference(referencePath));
  const prewriteReference& reference = loaded.Reference;
  // Without this test another archive could pass the checks below, and this job's work folder
  // would be deleted on the strength of it.
  if (reference.Manifest.ArchiveID != checkpoint.ID) return Error("Existujúci výsledok patrí inej príprave");

  verificationSession session =
      TRY(newVerificationSession(preparedDiscDir(published, reference.Manifest, 1, 1), referencePath, kOriginSelected));
  for (const referenceMedium& medium : reference.Media) {
    const std::filesystem::path disc =
        preparedDiscDir(published, reference.Manifest, medium.Identity.Set, medium.Identity.Disc);
    TRY(session.check(ctx, disc, progress));
  }
  // Disc folders on ordinary storage pass at best diagnostically; that is exactly what a complete
  // output that was never burned gives.
  if (session.result().Summary.Outcome != kRunDiagnosticPass)
    return Error("Dokončený výstup po výpadku neprešiel kontrolou");

  // Unlike in runJob, a failed removal is returned as an error here, not carried in the result.
  TRY(removeWorkFolder(lock, workFolder));
  // Sets comes from the checkpoint because the manifest describes the discs of one set only.
  return jobResult{.Output = pathText(published), .Manifest = reference.Manifest, .Sets = checkpoint.Sets};
}

}  // namespace custodex
