// Test helpers: a small complete distribution of recovery programs (every name the program looks
// for, each with a distinct non-empty content), as a list and written into a folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "testing/files.hpp"

namespace custodex::testing {

// The files of the distribution by their "/"-separated path below its folder.
inline std::map<std::string, std::string> completeDistribution() {
  return {
      {"PROGRAM/CUSTODEX-Windows.exe", "MZ windows program"},
      {"PROGRAM/CUSTODEX-Linux.run", "#!/bin/sh\necho launcher\n"},
      {"TOOLS/age.exe", "MZ age"},
      {"TOOLS/age-linux",
       "\x7f"
       "ELF age"},
      {"LICENSES/age.txt", "BSD-3-Clause"},
      {"LICENSES/runtime/packages.txt", "gtk3\npython3\n"},
  };
}

// Writes the distribution below folder (created as needed) and returns folder.
inline std::filesystem::path writeDistribution(const std::filesystem::path& folder) {
  for (const auto& [name, content] : completeDistribution()) writeFile(folder / utf8Name(name), content);
  return folder;
}

}  // namespace custodex::testing
