// Test helpers: SHA-256 digests in lower-case hex, of bytes in memory and of a file on disk. The
// digest of bytes comes from our crypto library, so only test programs of modules that link
// custodex_crypto may include this header; a file's digest and its checksum line come from the
// system's sha256sum, independently of the code under test.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "formats/crypto/crypto.hpp"
#include "testing/process.hpp"

namespace custodex::testing {

inline std::string digestOf(std::string_view data) { return hexEncode(crypto::sha256(asBytes(data))); }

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
