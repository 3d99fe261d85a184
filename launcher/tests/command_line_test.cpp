/*
 * Checks parseCommandLine against a table of argument lists, comparing the whole resulting action
 * for each. The launcher's own options count only at the front and with exactly the arguments they
 * need; otherwise the list goes to the program unchanged. A leading --runtime-dir with its folder
 * is taken off first, and the rest is then judged.
 */
#include "core/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace custodex::launcher {
namespace {

struct commandCase {
  std::vector<std::string> Args;
  launchKind Kind;
  // Empty when no folder was taken from the arguments, as for a lone --runtime-dir, which stays in
  // ProgramArgs.
  std::optional<std::string> RuntimeDir;
  std::vector<std::string> ProgramArgs;
  std::string ExtractFolder;
};

TEST(CommandLine, ArgumentsChooseTheAction) {
  using enum launchKind;
  // After --runtime-dir rt, an empty rest and --diagnose keep their meaning, but --version and
  // --extract-runtime b become program arguments.
  const std::vector<commandCase> cases = {
      {{"--version"}, version, {}, {}, ""},
      {{"--version", "x"}, program, {}, {"--version", "x"}, ""},
      {{"a", "--version"}, program, {}, {"a", "--version"}, ""},
      {{"--extract-runtime", "rt"}, extractRuntime, {}, {}, "rt"},
      {{"--extract-runtime"}, program, {}, {"--extract-runtime"}, ""},
      {{"--extract-runtime", "a", "b"}, program, {}, {"--extract-runtime", "a", "b"}, ""},
      {{}, graphicalStart, {}, {}, ""},
      {{"--diagnose"}, diagnose, {}, {}, ""},
      {{"--diagnose", "x"}, program, {}, {"--diagnose", "x"}, ""},
      {{"--check-archive", "x"}, program, {}, {"--check-archive", "x"}, ""},
      {{"--runtime-dir"}, program, {}, {"--runtime-dir"}, ""},
      {{"--runtime-dir", "rt"}, graphicalStart, "rt", {}, ""},
      {{"--runtime-dir", "rt", "--diagnose"}, diagnose, "rt", {}, ""},
      {{"--runtime-dir", "rt", "--check-archive", "x"}, program, "rt", {"--check-archive", "x"}, ""},
      {{"--runtime-dir", "rt", "--version"}, program, "rt", {"--version"}, ""},
      {{"--runtime-dir", "rt", "--extract-runtime", "b"}, program, "rt", {"--extract-runtime", "b"}, ""},
      {{"x", "--runtime-dir", "rt"}, program, {}, {"x", "--runtime-dir", "rt"}, ""},
  };
  for (const commandCase& c : cases) {
    // Brackets keep word boundaries visible in a failure, as in [--runtime-dir][rt].
    std::string label;
    for (const std::string& a : c.Args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    const launchAction action = parseCommandLine(c.Args);
    EXPECT_EQ(action.Kind, c.Kind);
    EXPECT_EQ(action.RuntimeDir, c.RuntimeDir);
    EXPECT_EQ(action.ProgramArgs, c.ProgramArgs);
    EXPECT_EQ(action.ExtractFolder, c.ExtractFolder);
  }
}

}  // namespace
}  // namespace custodex::launcher
