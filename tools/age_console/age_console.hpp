// Our age tool: encrypts and decrypts age files under a passphrase asked on the terminal, streaming
// from the input to the output. It never overwrites a file: the output is created new, and removed
// again when encryption or decryption fails, so that a failed run leaves no file that looks whole.
#pragma once

#include <span>
#include <string_view>

namespace custodex::ageconsole {

// Runs the tool with the arguments after the program name; returns the exit status: 0 done, 1
// failed (one line "age: error: ..." on standard error), 2 a wrong command line (with the usage).
int runAgeConsole(std::span<const std::string_view> args);

}  // namespace custodex::ageconsole
