#include "platform/arguments.hpp"

#include <cstdlib>

namespace custodex {

// Linux passes the bytes as they were given; file names are bytes there too.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

// Environment values are bytes too, taken as they are.
std::string environmentText(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace custodex
