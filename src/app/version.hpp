// The version text and the program title, fixed by the build flavour.
#pragma once

#include <string>
#include <string_view>

namespace custodex {

// "0.9.0" for the flavour "production", "0.9.0 TEST" for any other.
std::string versionText(std::string_view flavour);
// "CUSTODEX " followed by the version text of this build.
const std::string& programTitle();

}  // namespace custodex
