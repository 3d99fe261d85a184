// The version text of this build, fixed by the build flavour. Every place that shows or records the
// version (the title, the protocol, the screens) takes it from here, so they always agree.
#pragma once

#include <string>
#include <string_view>

namespace custodex {

// The project version ("0.9.0"), written once in the build (CMakeLists.txt, project()), whatever
// the flavour: the discs' README and the pre-write reference name it, since they describe the format
// generation that wrote them, not the build.
const std::string& projectVersion();
// The project version for the flavour "production", the project version and " TEST" for any other.
std::string versionText(std::string_view flavour);
// The version text of this build.
const std::string& buildVersionText();
// The program title: "CUSTODEX " followed by the version text of this build. Every window, box and
// dialog carries it and --version prints it; it lives here so that the dialogs below the program's
// top can show it too.
const std::string& programTitle();

}  // namespace custodex
