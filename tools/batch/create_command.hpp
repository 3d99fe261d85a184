// custodex-batch create: a new creation job from the command line, exactly as the creation flow
// runs it once the user has answered every screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace custodex::batch {

inline constexpr std::string_view kCreateUsage =
    "custodex-batch create --out PARENT --medium dvd|bd25|bd100 [--sets N] [--private] "
    "[--package-limit BYTES] [--test-capacity BYTES] [--approve-names] SOURCE...";

// args follow the subcommand's name. Prints the published folder; 0 on success, 1 on failure, 2 on
// arguments it cannot use.
int runCreateCommand(const std::vector<std::string>& args);

}  // namespace custodex::batch
