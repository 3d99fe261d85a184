/*
 * Supplies the bare version text from the build's CUSTODEX_LAUNCHER_VERSION and the line around
 * it.
 */
#include "core/version.hpp"

namespace custodex::launcher {

std::string launcherVersion() { return CUSTODEX_LAUNCHER_VERSION; }

std::string versionLine() { return "CUSTODEX " + launcherVersion() + " (portable Linux x86_64)"; }

}  // namespace custodex::launcher
