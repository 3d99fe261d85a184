// Completing a job whose output was published but whose work folder was not removed (the program
// stopped between the two): the published folder is checked against its own pre-write reference
// like a set of discs, and only when every medium passes is the work folder removed.
#pragma once

#include <filesystem>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "create/checkpoint.hpp"
#include "create/creation_job.hpp"

namespace custodex {

// Fails with the reference loader's error, with "Existujúci výsledok patrí inej príprave" when the
// published folder is another job's, and with "Dokončený výstup po výpadku neprešiel kontrolou" when
// any medium of it does not pass; the published folder is never changed.
Result<jobResult> recoverPublished(const Context& ctx, const std::filesystem::path& workFolder,
                                   const std::filesystem::path& published, const progressFunc& progress,
                                   const creationCheckpoint& checkpoint);

}  // namespace custodex
