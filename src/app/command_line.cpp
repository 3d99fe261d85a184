#include "app/command_line.hpp"

#include <cstddef>
#include <memory>
#include <ostream>
#include <span>

#include "app/home_loop.hpp"
#include "app/version.hpp"
#include "base/context.hpp"
#include "media/recovery.hpp"
#include "platform/paths.hpp"
#include "screen/platform_dialogs.hpp"
#include "screen/platform_screen.hpp"
#include "verify/verification_cli.hpp"
#include "verify/verification_protocol.hpp"

namespace custodex {
namespace {
#include "embedded_font_license.inc"

constexpr std::string_view kUsage =
    "Spustite CUSTODEX bez argumentov, s --version, --font-license alebo --export-recovery-programs "
    "NOVÝ_PRIEČINOK.";

// Nothing in a command-line mode can cancel the export, so it runs under a context nobody cancels.
int exportPrograms(const std::string& folder, std::ostream& out, std::ostream& err) {
  if (const Result<> exported = exportRecoveryPrograms(Context(), pathFromText(folder)); !exported) {
    err << exported.error().message() << '\n';
    return 1;
  }
  out << "Programy, nástroje, licencie a dostupné zdroje boli exportované.\n";
  return 0;
}

// A saved protocol with an outcome short of "verified" is told apart from a check that could not be
// done at all, so that scripts can tell "look at the protocol" from "nothing was checked".
int checkArchive(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const Result<> checked = verificationCLI(args, out);
  if (checked) return 0;
  err << checked.error().message() << '\n';
  return as<verificationOutcomeError>(checked.error()) != nullptr ? 2 : 1;
}
// The platform's own screens and dialogs, the flows of this build.
int runGraphical(std::ostream& err) {
  const std::unique_ptr<dialogs> platformDialogs = makePlatformDialogs();
  const flowUI ui{.Screen = platformScreen, .Dialogs = platformDialogs.get()};
  return runHome(ui, defaultHomeActions(), err);
}
}  // namespace

std::string_view fontLicenseText() { return {reinterpret_cast<const char*>(kFontLicense), kFontLicenseSize}; }

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return runGraphical(err);
  if (!args.empty() && args[0] == "--check-archive")
    return checkArchive(std::span<const std::string>(args).subspan(1), out, err);
  if (args.size() == 1 && args[0] == "--font-license") {
    out << fontLicenseText();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << programTitle() << '\n';
    return 0;
  }
  if (args.size() == 2 && args[0] == "--export-recovery-programs") return exportPrograms(args[1], out, err);
  err << kUsage << '\n';
  return 2;
}

}  // namespace custodex
