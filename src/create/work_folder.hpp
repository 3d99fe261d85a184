// The hidden work folder of an unfinished creation and the few operations that tidy it. The folder
// lives beside the result the user asked for, holds the checkpoint files, the lock file, the
// verified packages and the output under assembly, and is removed as a whole once the job is done.
// Everything here refuses to follow a link or to remove an item of an unexpected kind, so that a
// work folder tampered with can never make the program delete something outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace custodex {

inline constexpr std::string_view kWorkFolderPrefix = ".CUSTODEX-rozpracovane-";
inline constexpr std::string_view kCheckpointFile = "rozpracovana-uloha.json";
inline constexpr std::string_view kPreviousCheckpointFile = "rozpracovana-uloha.predchadzajuca.json";
inline constexpr std::string_view kNewCheckpointFile = "rozpracovana-uloha.nova.json";
inline constexpr std::string_view kWorkLockFile = ".lock";
inline constexpr std::string_view kPackagesFolder = "baliky";
inline constexpr std::string_view kWorkOutputFolder = "vystup";

// Creates a new, uniquely named work folder (mode 0700) in the output parent folder.
Result<std::filesystem::path> createWorkFolder(const std::filesystem::path& outputParent);

// Removes a stale regular file of the work folder; nothing there is success. Anything that is not a
// regular file fails with "Neplatná položka pracovného priečinka".
Result<> removeOwnedFile(const std::filesystem::path& path);

// Creates a folder of the work folder (mode 0700) or accepts an existing real folder; a link or any
// other kind of item fails with "Neplatný pracovný adresár".
Result<> safeWorkDirectory(const std::filesystem::path& path);

// Removes a leftover output folder with all its contents, never following a link inside it; nothing
// there is success. Anything that is not a real folder fails with "Neplatný pracovný výstup".
Result<> removeWorkOutput(const std::filesystem::path& path);

}  // namespace custodex
