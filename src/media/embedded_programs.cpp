#include "media/embedded_programs.hpp"

namespace custodex {

// Only the distributable Windows build embeds the bundle; every build made from this source tree
// carries none and relies on the distribution folder.
Result<std::optional<recoveryProgramSet>> unpackEmbeddedPrograms(const Context&) { return std::nullopt; }

}  // namespace custodex
