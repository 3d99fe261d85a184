// What the launcher was asked to do, read from its arguments (without its own path).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace custodex::launcher {

enum class launchKind {
  version,         // print the version line
  extractRuntime,  // unpack into a new folder for later use with --runtime-dir
  graphicalStart,  // graphics check, then the program without arguments
  diagnose,        // graphics check only
  program,         // the program with the arguments, no graphics check
};

struct launchAction {
  launchKind Kind = launchKind::graphicalStart;
  std::string ExtractFolder;              // extractRuntime: the folder as written
  std::optional<std::string> RuntimeDir;  // an unpacked runtime to use as it is
  std::vector<std::string> ProgramArgs;   // program: the arguments passed on
};

launchAction parseCommandLine(std::span<const std::string> args);

}  // namespace custodex::launcher
