// The command line of our age tool, in the reference age tool's form for passphrase files:
//   age -p [-o OUTPUT] [INPUT]      encrypt (with -e/--encrypt, or alone)
//   age -d [-o OUTPUT] [INPUT]      decrypt
// Long forms (--passphrase, --decrypt, --output) and "-o=FILE" / "--output=FILE" are taken as the
// reference tool takes them; "-" for INPUT or OUTPUT means the standard stream.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace custodex::ageconsole {

enum class action { encrypt, decrypt, version, help };

struct commandLine {
  action Action = action::help;
  std::optional<std::string> Input;   // none: standard input
  std::optional<std::string> Output;  // none: standard output
  bool OutputNamed = false;           // "-o -": standard output asked for by name
};

inline constexpr std::string_view kUsage =
    "Usage:\n"
    "    age -p [-o OUTPUT] [INPUT]\n"
    "    age -d [-o OUTPUT] [INPUT]\n"
    "\n"
    "Options:\n"
    "    -p, --passphrase            Encrypt with a passphrase.\n"
    "    -d, --decrypt               Decrypt the input to the output.\n"
    "    -o, --output OUTPUT         Write the result to the file at path OUTPUT.\n"
    "    --version                   Print the version.\n"
    "\n"
    "INPUT defaults to standard input, and OUTPUT defaults to standard output.\n"
    "If OUTPUT exists, it is not overwritten.\n"
    "Only passphrase-encrypted files are supported, in binary form (no -a).\n";

// Parses the arguments after the program name.
Result<commandLine> parseCommandLine(std::span<const std::string_view> args);

}  // namespace custodex::ageconsole
