// The recovery bundle that the distributable Windows program carries inside its own image (a ZIP
// archive unpacked into a temporary folder for one operation). Builds without it, the Linux program
// among them, find the programs in a distribution folder beside themselves instead.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/context.hpp"
#include "base/result.hpp"
#include "formats/zip/zip_source.hpp"
#include "media/recovery.hpp"

namespace custodex {

// Everything the declared sizes of a bundle may add up to: the temporary space one unpacking uses.
inline constexpr std::int64_t kBundleLimit = std::int64_t{1} << 30;

// Opens the bundle; a null source when there is none.
using bundleOpener = std::function<Result<std::unique_ptr<zipSource>>()>;

// The bundle this build carries: none on Linux; the Windows build reads it from its own image.
Result<std::unique_ptr<zipSource>> builtInBundle();

// Makes this process take its bundle from the opener instead (tests hand in archives of their own);
// an empty opener restores the build's own. Returns the opener it replaces.
bundleOpener replaceBundleOpener(bundleOpener opener);

// Unpacks every file of the bundle into a new temporary folder "custodex-programs-…" (folders
// 0700, files 0600, each created new), streaming through a reader bound to the context, and
// validates the set. The names must be valid archive paths, no two equal by letter case, and the
// declared sizes at most kBundleLimit in total. On failure the temporary folder is gone.
Result<recoveryProgramSet> unpackPrograms(const Context& ctx, const zipSource& bundle);

// Whether this build carries a bundle, without unpacking anything: what a creation checks before
// its first screen.
Result<bool> carriesEmbeddedPrograms();

// The unpacked and validated bundle, or nothing when this build carries none. On failure the
// temporary folder is already gone.
Result<std::optional<recoveryProgramSet>> unpackEmbeddedPrograms(const Context& ctx);

}  // namespace custodex
