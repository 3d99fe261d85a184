// One run of the portable launcher: from its arguments to its exit status. Failures of its own end
// as one line on standard error with advice below it, and status 1; the program's own statuses are
// passed on.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace custodex::launcher {

// `archive` is the runtime (a gzip-compressed TAR); `args` exclude the launcher's own path.
int runLauncher(std::span<const std::byte> archive, std::span<const std::string> args);

// "CUSTODEX: <error> \n\n<help>\n"
std::string failureReport(std::string_view errorText);

}  // namespace custodex::launcher
