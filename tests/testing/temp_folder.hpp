// Test helper: a new, uniquely named folder in the system's temporary folder, made with the standard
// library alone (for test programs of modules that do not link the platform library), on Linux and
// on Windows alike.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "testing/utf8_name.hpp"

namespace custodex::testing {

// Throws when no new folder can be made, so that the test stops with the reason.
inline std::filesystem::path makeTempFolder(const std::string& prefix) {
  std::random_device random;
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = parent / utf8Name(prefix + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) return candidate;
    if (ec) throw std::runtime_error("mkdir " + candidate.string() + ": " + ec.message());
  }
  throw std::runtime_error("no new temporary folder below " + parent.string());
}

}  // namespace custodex::testing
