// Where the running program lies, so that it can find the files distributed beside it.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace custodex {

// The absolute path of the running program's executable file, as the system knows it (links
// resolved).
Result<std::filesystem::path> executablePath();

}  // namespace custodex
