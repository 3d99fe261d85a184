// custodex-batch resume: continues an unfinished creation from its work folder, or completes one
// whose output was published before the program stopped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace custodex::batch {

inline constexpr std::string_view kResumeUsage = "custodex-batch resume WORKFOLDER";

// Reads the password line only for a PRIVATE job. Prints the published folder; 0 on success, 1 on
// failure, 2 on arguments it cannot use.
int runResumeCommand(const std::vector<std::string>& args);

}  // namespace custodex::batch
