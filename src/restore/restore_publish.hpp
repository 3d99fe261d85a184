// The edges of a restore on the target storage: which failures are the storage's own (they end the
// restore instead of costing one package), taking an unfinished work folder away again, and
// publishing the finished one under its final name without ever replacing anything.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"
#include "base/result.hpp"
#include "platform/dir.hpp"

namespace custodex {

// The hidden name under which a restore is built: this prefix and random digits.
inline constexpr std::string_view kRestoreWorkPrefix = ".Custodex-rozpracovane-";
inline constexpr std::string_view kCompleteRestorePrefix = "Custodex-obnova-";
inline constexpr std::string_view kPartialRestorePrefix = "Custodex-ciastocna-obnova-";

// True when the error is or holds a file-system error with a path whose operation carries data to
// the target storage: creating folders, creating or opening files in a folder, writing, flushing,
// renaming. A disc that cannot be read or a damaged package is no such failure.
bool isStorageFailure(const Error& err);

// Removes the work folder with its contents and returns the cause; when the removal fails, the cause
// joined with a message that names the folder left on disk.
Error removePartial(const std::filesystem::path& folder, const Error& cause);

// Renames the work folder to prefix + its digits beside it, flushes the folder that holds both,
// and returns the new path; fails when anything has that name or the name cannot be examined, or
// when the flush fails (the folder then stays published under its new name).
Result<std::filesystem::path> publishDirectory(const std::filesystem::path& work, std::string_view prefix);

// True when something (also a link, which is not followed) has the name below the handle, or when
// that cannot be ruled out.
bool nameTaken(const dirHandle& dir, const std::filesystem::path& relative);

}  // namespace custodex
