// The exclusive lock that keeps two program windows off one job: taken without waiting, held by
// the open file that took it and released when that file is closed.
#pragma once

#include "base/error.hpp"
#include "base/result.hpp"
#include "platform/file.hpp"

namespace custodex {

// Wrapped by the error of a lock that somebody else holds (another open of the same file, another
// process); compare with `is`.
inline const Error errLocked{"file is locked"};

// Locks the open file exclusively or fails at once: with an error wrapping errLocked when the lock
// is held elsewhere, with the system's error otherwise.
Result<> lockExclusive(const fileHandle& file);

}  // namespace custodex
