// fonts.conf of the runtime: fontconfig reads the runtime's fonts and nothing of the system's.
#pragma once

#include <filesystem>
#include <string>

namespace custodex::launcher {

// One line: XML declaration, document type, and the fontconfig element with the runtime's font
// folder, the cache folder and an empty config element.
std::string fontsConfText(const std::filesystem::path& runtime);

// Text with the five XML special characters replaced by their entities.
std::string xmlEscaped(std::string_view text);

}  // namespace custodex::launcher
