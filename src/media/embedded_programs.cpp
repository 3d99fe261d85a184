#include "media/embedded_programs.hpp"

namespace custodex {

// The bundle arrives with the distributable Windows build, which reads it from its own image. The
// Linux program never carries one and finds its programs in a distribution folder.
Result<std::optional<recoveryProgramSet>> unpackEmbeddedPrograms(const Context&) { return std::nullopt; }

}  // namespace custodex
