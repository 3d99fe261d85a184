#include "platform/arguments.hpp"

namespace custodex {

// Linux passes the bytes as they were given; file names are bytes there too.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace custodex
