// Whether one path lies inside another: a reference or a protocol must never sit on the medium
// that the run reads, or the run would vouch for its own yardstick.
#pragma once

#include <filesystem>

namespace custodex {

// True when inner is outer itself or lies below it, judged on the absolute, lexically cleaned
// paths (links are the caller's business: resolve them first). False when either path cannot be
// made absolute.
bool pathInside(const std::filesystem::path& outer, const std::filesystem::path& inner);

}  // namespace custodex
