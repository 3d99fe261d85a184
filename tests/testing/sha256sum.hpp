// Test helpers: a file's SHA-256 digest and checksum line as the system's sha256sum reports them,
// independently of the code under test (Linux only: the tool is run through sh).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "testing/process.hpp"

namespace custodex::testing {

// "<digest>  <name>\n", as sha256sum writes it for the file in its own folder.
inline std::string sha256sumLine(const std::filesystem::path& file) {
  const ProcessResult result = runProcess(
      "sh", {"-c", "cd \"$1\" && sha256sum -- \"$2\"", "sh", file.parent_path().string(), file.filename().string()});
  if (result.status != 0) throw std::runtime_error("sha256sum: " + result.err);
  return result.out;
}

// The file's digest as sha256sum reports it.
inline std::string fileDigestOf(const std::filesystem::path& file) { return sha256sumLine(file).substr(0, 64); }

}  // namespace custodex::testing
