// UTF-8 text as a path, for test code without the platform library's pathFromText (test programs
// of modules that do not link it, helpers used by all): as char8_t text, which every system reads
// as UTF-8. A path from a plain std::string would be read in the ANSI code page on Windows, and the
// Windows build refuses it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace custodex::testing {

inline std::filesystem::path utf8Name(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace custodex::testing
