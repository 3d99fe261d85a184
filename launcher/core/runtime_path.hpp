// Names inside the runtime archive: a name may only ever lead to a place inside the folder that
// receives the runtime.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace custodex::launcher {

// The components of `name` after "." and ".." are resolved lexically, or nothing when the name is
// not a local path: empty, absolute, holding a NUL, or with a ".." that climbs out of the folder.
// "a/../b" is local and gives {"b"}; "." is local and gives no components (the folder itself).
std::optional<std::vector<std::string>> localComponents(std::string_view name);

}  // namespace custodex::launcher
