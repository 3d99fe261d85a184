// Folders in the flows: where the folder choosers start, and showing a finished folder to the user.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace custodex {

// The user's home folder, else the current folder, cleaned lexically and ending with the path
// separator, so that the platform choosers open inside it rather than beside it. Empty when neither
// is known: the choosers then start where the platform likes.
std::string directoryStart();

// Shows the folder in the platform's file manager without waiting for it; fails only when the file
// manager cannot be started.
Result<> openLocalFolder(const std::filesystem::path& folder);

}  // namespace custodex
