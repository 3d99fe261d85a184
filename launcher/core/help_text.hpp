// The advice printed under a failure of the launcher, chosen from the failure's text.
#pragma once

#include <string>
#include <string_view>

namespace custodex::launcher {

// The first rule whose key the lower-cased text contains decides: the graphical session, free
// space, permissions in the temporary folder, a known missing part (with the packages that bring
// it), or the general advice.
std::string linuxHelp(std::string_view errorText);

}  // namespace custodex::launcher
