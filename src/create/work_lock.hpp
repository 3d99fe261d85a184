// The job lock: while a run of a creation works in a work folder, it holds an exclusive lock on the
// folder's lock file, so that a second program window cannot work on the same job at the same time.
// The lock belongs to the open lock file and ends when that file is closed (or the process ends).
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "platform/file.hpp"

namespace custodex {

// Opens the work folder's lock file (creating it empty, mode 0600) and locks it without waiting.
// Fails with "Neplatný zámok pracovnej úlohy" when the lock file is not a regular file, and with
// "Na tejto príprave už pracuje iné okno programu" when it cannot be locked. Keep the returned file
// open for as long as the run works in the folder.
Result<fileHandle> acquireWorkLock(const std::filesystem::path& workFolder);

// Locks an open file exclusively, failing at once when the lock is held elsewhere.
Result<> lockWorkFile(const fileHandle& file);

}  // namespace custodex
