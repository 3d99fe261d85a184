// What the desktop around the program offers: the user's home folder, and handing a folder or a web
// address to the desktop's own opener. Which opener that is differs per platform; callers only say
// what they want opened.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace custodex {

// The user's home folder; empty when the system does not say.
std::filesystem::path homeFolder();

// Opens the folder in the desktop's file manager without waiting for it. Fails only when the opener
// cannot be started; its exit status is ignored and a background task waits for its end.
Result<> openFolderInFileManager(const std::filesystem::path& folder);

// Opens the web address in the desktop's browser, like openFolderInFileManager.
Result<> openWebAddress(const std::string& address);

}  // namespace custodex
