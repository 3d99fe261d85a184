/*
 * Turns the arguments into a commandLine in two passes: the loop gathers options and operands, and
 * the checks after it choose the action. Flags may therefore come in any order, and conflicts are
 * judged once all are known.
 */
#include "command_line.hpp"

#include "base/format.hpp"

namespace custodex::ageconsole {

Result<commandLine> parseCommandLine(std::span<const std::string_view> args) {
  commandLine line;
  bool encrypt = false, passphrase = false, decrypt = false, version = false, help = false;
  bool onlyOperands = false;
  std::optional<std::string> input;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" is an operand although it starts with a dash, and so is an empty argument. After
    // "--" even "-d" names an input.
    if (onlyOperands || arg == "-" || !arg.starts_with("-")) {
      if (input) return errorf("Zadajte najviac jeden vstupný súbor (navyše %q)", arg);
      input = std::string(arg);
      continue;
    }
    if (arg == "--") {
      onlyOperands = true;
      continue;
    }
    // Go's flags: one or two dashes, a value after "=" or as the next argument.
    std::string_view name = arg.substr(arg.starts_with("--") ? 2 : 1);
    std::optional<std::string_view> value;
    // Splits at the first "=", so "--output=a=b" gives the value "a=b", and "-o=" gives an empty
    // value rather than a missing one.
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "o" || name == "output") {
      if (!value) {
        if (i + 1 == args.size()) return errorf("Voľba %s potrebuje cestu výstupu", arg);
        // Takes the next argument whatever it looks like: in "-o -d" the output is "-d".
        value = args[++i];
      }
      if (line.Output) return Error("Voľba -o/--output smie byť zadaná iba raz");
      line.Output = std::string(*value);
      continue;
    }
    if (value) return errorf("Voľba %s nemá hodnotu", name);
    if (name == "e" || name == "encrypt")
      encrypt = true;
    else if (name == "p" || name == "passphrase")
      passphrase = true;
    else if (name == "d" || name == "decrypt")
      decrypt = true;
    else if (name == "version")
      version = true;
    else if (name == "h" || name == "help")
      help = true;
    else if (name == "a" || name == "armor")
      return Error("Textová podoba súborov age (-a/--armor) nie je podporovaná");
    else if (name == "r" || name == "recipient" || name == "R" || name == "recipients-file" || name == "i" ||
             name == "identity" || name == "j")
      return errorf("Voľba %s nie je podporovaná: tento nástroj šifruje a dešifruje iba heslom", arg);
    else
      return errorf("Neznáma voľba %s", arg);
  }

  // Help wins over version and over conflicting flags, but an error found in the loop has already
  // returned.
  if (help) {
    line.Action = action::help;
    return line;
  }
  if (version) {
    line.Action = action::version;
    return line;
  }
  if (decrypt && (encrypt || passphrase)) return Error("Voľba -d/--decrypt sa nedá spojiť s -e ani -p");
  if (decrypt) {
    line.Action = action::decrypt;
  } else if (passphrase) {
    line.Action = action::encrypt;
  } else {
    // Also reached by -e alone, which counts only towards the conflict with -d.
    return Error("Zadajte -p na šifrovanie heslom alebo -d na dešifrovanie");
  }
  if (input && *input != "-") line.Input = std::move(input);
  // The "-" is cleared only here, so the loop still refuses a second -o after "-o -". OutputNamed
  // keeps the request, which lets encryption write to a terminal.
  if (line.Output && *line.Output == "-") {
    line.Output.reset();
    line.OutputNamed = true;
  }
  return line;
}

}  // namespace custodex::ageconsole
