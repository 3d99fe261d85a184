// What the program is started with, as UTF-8 texts: its command-line arguments and environment
// variables. On Windows main() and getenv give them in the ANSI code page, which cannot hold every
// file name; they are taken from the wide command line and the wide environment instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace custodex {

// The arguments after the program's name.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The value of an environment variable; empty when it is not set (or, on Windows, when its value has
// no exact UTF-8 form, so that a path in it is never handed on changed).
std::string environmentText(std::string_view name);

}  // namespace custodex
