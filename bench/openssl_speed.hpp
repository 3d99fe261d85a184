// The same machine's reference figures: `openssl speed` on 1 MiB blocks, and the process's own user
// CPU time (the measure openssl speed divides by).
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace benchfixture {

inline double userSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// The figure of the last line of `openssl speed ARGS` ("<name>  1625822.38k": thousands of bytes per
// second), in bytes per second; none when openssl gives no figure.
inline std::optional<double> opensslSpeed(const std::string& args) {
  const std::string command = "openssl speed -bytes 1048576 -seconds 2 " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string last;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (line[0] != '\n') last = line;
  if (pclose(pipe) != 0) return std::nullopt;
  const std::size_t space = last.find_last_of(' ');
  if (space == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double thousands = std::strtod(last.c_str() + space + 1, &end);
  if (end == last.c_str() + space + 1 || *end != 'k') return std::nullopt;
  return thousands * 1000;
}

}  // namespace benchfixture
