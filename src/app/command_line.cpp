#include "app/command_line.hpp"

#include <cstddef>
#include <ostream>

#include "app/version.hpp"

namespace custodex {
namespace {
#include "embedded_font_license.inc"

constexpr std::string_view kUsage =
    "Spustite CUSTODEX bez argumentov, s --version, --font-license alebo --export-recovery-programs "
    "NOVÝ_PRIEČINOK.";
}  // namespace

std::string_view fontLicenseText() {
  return {reinterpret_cast<const char*>(kFontLicense), kFontLicenseSize};
}

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && args[0] == "--font-license") {
    out << fontLicenseText();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    out << programTitle() << '\n';
    return 0;
  }
  // The graphical home loop and the check and export modes are not part of this build yet, so they
  // fall to the usage line like any other arguments.
  err << kUsage << '\n';
  return 2;
}

}  // namespace custodex
