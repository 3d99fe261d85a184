// The launcher's version, fixed when it is built; it does not follow the program's build flavour.
#pragma once

#include <string>

namespace custodex::launcher {

std::string launcherVersion();
// "CUSTODEX <version> (portable Linux x86_64)"
std::string versionLine();

}  // namespace custodex::launcher
