// The program title, shown in every window, box and dialog and printed by --version.
#pragma once

#include <string>

#include "base/version.hpp"

namespace custodex {

// "CUSTODEX " followed by the version text of this build.
const std::string& programTitle();

}  // namespace custodex
