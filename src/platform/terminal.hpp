// The user's terminal, apart from the standard streams (which may carry data through a pipe):
// secrets are asked there and typed without echo, as command-line tools for encrypted files do.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace custodex {

// Writes prompt to the terminal, reads one line with echo turned off and returns it without its line
// end; echo is restored before returning, also when the user interrupts. On Linux the terminal is
// /dev/tty, on Windows the console (CONIN$ and CONOUT$, the line read as UTF-16 and returned as
// UTF-8). Fails when there is no terminal or the input ends before a line does.
Result<std::string> readSecretLine(std::string_view prompt);

// Whether standard output goes to a terminal (where binary output would garble the screen).
bool standardOutputIsTerminal();

// A graphical program (no console of its own on Windows) that was started from a console with
// command-line arguments: its standard output and error, unless redirected, go to that console, in
// UTF-8, so that its answers and messages are seen there. Nothing to do on Linux, or when there is
// no such console.
void useParentConsole();

}  // namespace custodex
