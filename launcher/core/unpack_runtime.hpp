// Unpacks the runtime archive (a gzip-compressed TAR) into an existing folder. Only regular files and
// folders are accepted, every name must stay inside the folder, files are created exclusively with
// the owner's permission bits alone, and the whole gzip stream is read so that its trailer is
// checked: a damaged archive fails instead of leaving a runtime that merely looks complete.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

#include "core/result.hpp"

namespace custodex::launcher {

inline constexpr const char* kUnsafeRuntimePath = "unsafe runtime path";
inline constexpr const char* kUnsupportedRuntimeEntry = "unsupported runtime entry";

// `keepGoing`, when given, is asked before every entry; its failure stops the unpacking (the person
// asked the launcher to end: a 150 MB runtime takes seconds to unpack on a slow machine).
Result<> unpackRuntime(std::span<const std::byte> archive, const std::filesystem::path& folder,
                       const std::function<Result<>()>& keepGoing = {});

}  // namespace custodex::launcher
