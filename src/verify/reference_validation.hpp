// Reading the pre-write reference and a disc's own manifest.json and medium.json for a check, and
// finding a reference near a disc folder without asking the user.
#pragma once

#include <filesystem>
#include <string>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "media/reference_records.hpp"
#include "media/reference_rules.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

struct loadedReference {
  std::string Sha256;  // digest text of the file's bytes exactly as read
  prewriteReference Reference;
};

// Reads, strictly decodes and validates a reference file of at most 64 MiB.
Result<loadedReference> loadReference(const std::filesystem::path& path);

// The reference beside a disc folder: predzapisova-referencia.json in the folder's parent, its
// parent or that one's parent, for the disc's archive and preparation. Empty when there is none,
// and also when two different ones match, so that the user chooses rather than the program
// guessing.
std::filesystem::path automaticReference(const std::filesystem::path& source);

struct directManifestResult {
  Bytes Raw;  // the file's bytes, for digesting
  jobManifest Manifest;
};

// folder/manifest.json, read directly, strictly decoded and validated.
Result<directManifestResult> directManifest(const std::filesystem::path& folder);

// folder/medium.json, read directly and strictly decoded; the caller decides what it must match.
Result<mediumIdentity> directIdentity(const std::filesystem::path& folder);

}  // namespace custodex
