// The path below the work folder at which an entry of an older single archive is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace custodex {

// The "/"-separated relative path that the confined folder operations take, or none when the name
// could lead anywhere but below the folder: empty, absolute, with a drive or root name, or with an
// empty, "." or ".." component. Names reach this point already validated; this is the last guard
// before the file system is touched, so it does not rely on that.
std::optional<std::filesystem::path> legacyLocalPath(std::string_view name);

}  // namespace custodex
