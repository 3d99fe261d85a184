// custodex-batch restore: restores a whole archive from its manifest, with the disc folders given on
// the command line standing in for the discs the user would insert one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace custodex::batch {

inline constexpr std::string_view kRestoreUsage =
    "custodex-batch restore LOCATION TARGET [--disc FOLDER]... [--skip-missing]";

// Reads the password line only for an encrypted archive. Prints the counts, each problem and, last,
// the output folder; 0 for a complete restore, 3 for a partial one, 1 on failure, 2 on arguments it
// cannot use.
int runRestoreCommand(const std::vector<std::string>& args);

}  // namespace custodex::batch
