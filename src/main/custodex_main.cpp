#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "base/last_resort.hpp"

int main(int argc, char** argv) {
  return custodex::runGuarded(
      [&] {
        std::vector<std::string> args(argv + 1, argv + argc);
        const int status = custodex::runCommandLine(args, std::cout, std::cerr);
        std::cout.flush();
        return status;
      },
      std::cerr);
}
