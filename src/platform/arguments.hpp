// The program's command-line arguments as UTF-8 texts. On Windows main() gets them in the ANSI code
// page, which cannot hold every file name; they are taken from the wide command line instead.
#pragma once

#include <string>
#include <vector>

namespace custodex {

// The arguments after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace custodex
