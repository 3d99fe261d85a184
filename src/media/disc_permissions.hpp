// Who may read a finished disc. The output folder stays the operator's own (0700) while it sits on
// their disk, but each disc folder is burned as it is, and burning with Rock Ridge (the common
// default of xorriso and growisofs) keeps its permissions: a disc readable by its maker's account
// alone could not be checked or restored by any other person on a Linux machine. So everything inside
// a disc folder is opened to all readers once the folder is complete: folders 0755, files 0644, and
// the programs that must run (the Linux launcher and age tool) 0755.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/context.hpp"
#include "base/result.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

inline constexpr std::uint32_t kDiscFolderMode = 0755;
inline constexpr std::uint32_t kDiscFileMode = 0644;
inline constexpr std::uint32_t kDiscProgramMode = 0755;

// The permissions of a file on a disc, by its path relative to the disc folder.
std::uint32_t discFileMode(std::string_view relative);

// Opens every disc folder of every set to all readers (and a further set's sadaNN folder with them).
// Anything in a disc folder but a folder or a regular file fails the preparation.
Result<> openDiscsToAll(const Context& ctx, const std::filesystem::path& output, const jobManifest& manifest, int sets);

}  // namespace custodex
