// One run of the portable launcher: from its arguments to its exit status. Failures of its own end
// as one line on standard error with advice below it, and status 1; the program's own statuses are
// passed on.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace custodex::launcher {

// `archive` is the runtime (a gzip-compressed TAR); `args` exclude the launcher's own path, which
// is `argv0`, as it was started.
int runLauncher(std::span<const std::byte> archive, std::span<const std::string> args, std::string_view argv0);

// "CUSTODEX: <error> \n\n<help>\n"; `program` is the launcher as the advice names it.
std::string failureReport(std::string_view errorText, std::string_view program);

// The launcher as a person can start it again: argv0 when it names a folder (as typed in a
// terminal, "./CUSTODEX-Linux.run"), else the launcher's full path.
std::string startedProgram(std::string_view argv0);

}  // namespace custodex::launcher
