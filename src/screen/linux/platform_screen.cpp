// The Linux screens: the program links no toolkit. Each request is drawn by the presentation script
// (Python 3 with GTK 3) in a process of its own, which reads the request on its standard input and
// prints the answer on its standard output. The portable program brings its own interpreter and
// names it in CUSTODEX_PYTHON; a plain build relies on the system's.
#include "screen/platform_screen.hpp"

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "base/context.hpp"
#include "base/dialog_canceled.hpp"
#include "base/format.hpp"
#include "platform/process.hpp"

namespace custodex {
namespace {
#include "embedded_presentation_script.inc"

constexpr std::string_view kDefaultPython = "/usr/bin/python3";

// What the user can do about a screen that does not open: both ways the program is delivered.
constexpr std::string_view kHelp =
    "Prenosnú verziu skontrolujte v termináli prepínačom --diagnose. Pre systémové zostavenie v Linux Mint 22 / "
    "Ubuntu 24.04: sudo apt update && sudo apt install python3 python3-gi python3-gi-cairo gir1.2-gtk-3.0 "
    "zenity. Program spustite v grafickom prostredí bez sudo.";

std::string_view presentationScript() {
  return {reinterpret_cast<const char*>(kPresentationScript), kPresentationScriptSize};
}

std::string interpreter() {
  const char* python = std::getenv("CUSTODEX_PYTHON");
  if (python == nullptr || *python == '\0') return std::string(kDefaultPython);
  return python;
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The process error comes last in the first line; the interpreter's own words (usually the reason:
// no display, missing bindings) come before it. When the interpreter said nothing, as when it could
// not be started at all, that part is left out rather than shown as an empty gap.
Error screenFailure(std::string_view errorOutput, const Error& cause) {
  const std::string_view said = trimmed(errorOutput);
  if (said.empty()) return errorf("Grafické okno sa nepodarilo otvoriť: %w\n%s", cause, kHelp);
  return errorf("Grafické okno sa nepodarilo otvoriť: %s: %w\n%s", said, cause, kHelp);
}

}  // namespace

Result<std::string> platformScreen(const screenRequest& request) {
  // Nothing cancels a screen from outside: the user ends it, and the program waits for that.
  const Result<processRun> run = runCaptured(Context(), interpreter(), {"-I", "-c", std::string(presentationScript())},
                                             encodeScreenRequest(request));
  if (!run) return screenFailure({}, run.error());
  // A non-zero status is the process's own failure; its text is the status, as a shell would say it.
  if (run->Status != 0) return screenFailure(run->Err, errorf("exit status %d", run->Status));
  const std::string_view answer = trimmed(run->Out);
  if (answer.empty()) return errDialogCanceled;
  return std::string(answer);
}

}  // namespace custodex
