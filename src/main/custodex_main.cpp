/*
 * Fetches the arguments, runs the command line and returns its status, all inside runGuarded.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "base/last_resort.hpp"
#include "platform/arguments.hpp"
#include "platform/terminal.hpp"

int main(int argc, char** argv) {
  return custodex::runGuarded(
      [&] {
        const std::vector<std::string> args = custodex::commandLineArguments(argc, argv);
        // The command-line modes answer in the console they were started from.
        if (!args.empty()) custodex::useParentConsole();
        const int status = custodex::runCommandLine(args, std::cout, std::cerr);
        // Flushed before the lambda returns, so that buffered output is written while still inside
        // the guarded call.
        std::cout.flush();
        return status;
      },
      std::cerr);
}
