/*
 * Checks the graphical session in steps from cheap to costly: the display variables first, then a
 * Python probe that opens GTK, then zenity's version call. The first failure ends the check, and
 * its text later selects the advice in linuxHelp, so the wording matters there. Both programs run
 * with the given environment, which must already hold the runtime's variables, as the probe reads
 * CUSTODEX_PYTHON_SITE.
 */
#include "core/graphics_check.hpp"

#include <string>
#include <string_view>

#include "core/child_process.hpp"
#include "core/text.hpp"

namespace custodex::launcher {

// -I keeps the user's site folders and PYTHON* variables out, so the bindings come from the
// runtime's folder alone.
const char* const kGraphicsProbe =
    "import os, sys\n"
    "sys.path.insert(0, os.environ['CUSTODEX_PYTHON_SITE'])\n"
    "import gi\n"
    "import cairo\n"
    "gi.require_version('Gtk', '3.0')\n"
    "from gi.repository import Gtk\n"
    "ok = Gtk.init_check(sys.argv)\n"
    "if isinstance(ok, tuple):\n"
    "    ok = ok[0]\n"
    "sys.exit(0 if ok else 3)\n";

namespace {

// Unset and set to nothing count the same.
bool isEmpty(const environmentList& env, std::string_view name) {
  const std::optional<std::string_view> value = lookup(env, name);
  return !value || value->empty();
}

// Runs a check program to its end with output and error captured together.
Result<capturedRun> runCheck(const std::filesystem::path& program, std::vector<std::string> args,
                             const environmentList& env) {
  return runCaptured(
      {.Program = program, .Args = std::move(args), .Environment = env, .Output = outputMode::captureJoined});
}

}  // namespace

Result<> checkGraphics(const std::filesystem::path& runtime, const environmentList& env) {
  // One filled variable is enough to go on, so a session with only X11 or only Wayland passes to
  // the probe.
  if (isEmpty(env, "DISPLAY") && isEmpty(env, "WAYLAND_DISPLAY")) return failure(kNoDisplay);

  const Result<capturedRun> probe = runCheck(runtime / "bin/python", {"-I", "-c", kGraphicsProbe}, env);
  if (!probe) return failure("Python/GTK: : " + probe.error().Text);
  // Status 3 must be tested before the general failure below, which would otherwise report it as a
  // Python/GTK problem.
  if (probe->State.Exited && probe->State.Code == kProbeDisplayStatus) return failure(kDisplayFailed);
  // An uncaught Python exception exits with 1, so a failed import gives "Python/GTK: ", the
  // captured traceback and ": exit status 1".
  if (!probe->State.succeeded())
    return failure("Python/GTK: " + trimmed(probe->Out) + ": " + describeExit(probe->State));

  const Result<capturedRun> zenity = runCheck(runtime / "bin/zenity", {"--version"}, env);
  if (!zenity) return failure("Zenity: : " + zenity.error().Text);
  if (!zenity->State.succeeded())
    return failure("Zenity: " + trimmed(zenity->Out) + ": " + describeExit(zenity->State));
  return {};
}

}  // namespace custodex::launcher
