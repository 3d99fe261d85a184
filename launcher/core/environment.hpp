// The environment of the program and of the checks: the launcher's own, with everything that could
// pull libraries, modules, themes or settings from the system replaced by the runtime's.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace custodex::launcher {

// "NAME=value" entries.
using environmentList = std::vector<std::string>;

// The launcher's own environment.
environmentList processEnvironment();

// The value of `name` in `env`, if it is set.
std::optional<std::string_view> lookup(const environmentList& env, std::string_view name);

// `own` without the variables that the runtime decides, followed by the runtime's values for them.
environmentList runtimeEnvironment(const environmentList& own, const std::filesystem::path& runtime);

// Adds CUSTODEX_ORIGIN, the launcher's own file, by which the program finds the disc it came from.
void appendOrigin(environmentList& env, const std::filesystem::path& origin);

}  // namespace custodex::launcher
