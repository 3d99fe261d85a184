// The program's command-line modes; no arguments at all runs the graphical home loop. Returns the
// exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace custodex {

// args exclude the program's own path.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string_view fontLicenseText();

}  // namespace custodex
