// The recovery bundle that the distributable Windows program carries inside its own image (a ZIP
// archive unpacked into a temporary folder for one operation). Builds without it, the Linux program
// among them, find the programs in a distribution folder beside themselves instead.
#pragma once

#include <optional>

#include "base/context.hpp"
#include "base/result.hpp"
#include "media/recovery.hpp"

namespace custodex {

// The unpacked and validated bundle, or nothing when this build carries none. On failure the
// temporary folder is already gone.
Result<std::optional<recoveryProgramSet>> unpackEmbeddedPrograms(const Context& ctx);

}  // namespace custodex
