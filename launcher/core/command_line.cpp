#include "core/command_line.hpp"

namespace custodex::launcher {

launchAction parseCommandLine(std::span<const std::string> args) {
  launchAction action;
  // These two are the launcher's own only in exactly this shape; any other use belongs to the program.
  if (args.size() == 1 && args[0] == "--version") {
    action.Kind = launchKind::version;
    return action;
  }
  if (args.size() == 2 && args[0] == "--extract-runtime") {
    action.Kind = launchKind::extractRuntime;
    action.ExtractFolder = args[1];
    return action;
  }
  // "--runtime-dir" without a folder is an ordinary argument of the program.
  if (args.size() >= 2 && args[0] == "--runtime-dir") {
    action.RuntimeDir = args[1];
    args = args.subspan(2);
  }
  if (args.empty()) {
    action.Kind = launchKind::graphicalStart;
  } else if (args.size() == 1 && args[0] == "--diagnose") {
    action.Kind = launchKind::diagnose;
  } else {
    action.Kind = launchKind::program;
    action.ProgramArgs.assign(args.begin(), args.end());
  }
  return action;
}

}  // namespace custodex::launcher
