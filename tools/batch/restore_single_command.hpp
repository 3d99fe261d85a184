// custodex-batch restore-single: restores one older encrypted archive file into a new folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace custodex::batch {

inline constexpr std::string_view kRestoreSingleUsage = "custodex-batch restore-single ARCHIVE.tar.age TARGET";

// Reads the password line. Prints the counts and, last, the output folder; 0 on success, 1 on
// failure, 2 on arguments it cannot use.
int runRestoreSingleCommand(const std::vector<std::string>& args);

}  // namespace custodex::batch
