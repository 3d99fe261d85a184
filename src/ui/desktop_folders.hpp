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

// True when `path` lies inside a folder that the program removes when it ends, with everything in
// it: the unpacked runtime of the portable program (CUSTODEX_RUNTIME) or one of the program's own
// temporary folders (custodex-runtime-*, custodex-ikona-*, custodex-programs-* in the system's
// temporary folder). Nothing the person keeps may be saved there. Links are resolved first.
bool removedWithProgram(const std::filesystem::path& path);

// Shows the folder in the platform's file manager without waiting for it; fails only when the file
// manager cannot be started.
Result<> openLocalFolder(const std::filesystem::path& folder);

}  // namespace custodex
