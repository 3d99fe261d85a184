// age: our command-line tool for passphrase-encrypted age files (TOOLS/age.exe of every disc, and a
// Linux build for the tests against the reference tool).
#include <string>
#include <string_view>
#include <vector>

#include "age_console.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args = custodex::commandLineArguments(argc, argv);
  const std::vector<std::string_view> views(args.begin(), args.end());
  return custodex::ageconsole::runAgeConsole(views);
}
