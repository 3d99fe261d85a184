// The advice printed under a failure of the launcher, chosen from the failure's text.
#pragma once

#include <string>
#include <string_view>

namespace custodex::launcher {

// The first rule that matches decides: the program ended on request (Ctrl+C, a closed terminal, a
// termination signal) or killed, a temporary folder that does not exist, the graphical session,
// free space, permissions in the temporary folder, a known missing part (with the packages that
// bring it), or the general advice. `program` is the launcher as the person started it: the
// commands offered start it again the same way.
std::string linuxHelp(std::string_view errorText, std::string_view program);

}  // namespace custodex::launcher
