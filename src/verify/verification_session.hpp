// One check run: burned discs of one archive offered one after another, in any order, each
// identified, read directly from the medium and compared with the pre-write reference (or, as a
// diagnostic, with its own manifest and checksum list). The run keeps the latest result of every
// medium and every attempt; verification_protocol.hpp turns it into the protocol.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "media/reference_records.hpp"
#include "package/job_manifest.hpp"
#include "platform/dir.hpp"
#include "verify/medium_reading.hpp"
#include "verify/verification_records.hpp"

namespace custodex {

struct verificationResult;

using openRootFunc = std::function<Result<dirHandle>(const std::filesystem::path& path)>;

struct verificationSession {
  // The archive compared against: the reference's manifest, or the first medium's own in a
  // diagnostic run; empty when none is known.
  jobManifest manifest;
  std::optional<prewriteReference> reference;
  std::filesystem::path referencePath;  // links resolved
  verificationReferenceInfo info;
  std::int64_t sets = 1;
  bool setsKnown = false;
  std::map<std::string, verifiedMedium> latest;  // by medium key
  std::vector<verificationAttempt> attempts;
  std::vector<std::filesystem::path> sources;                // every source examined, resolved
  std::map<std::filesystem::path, std::string> sourceMedia;  // source path → medium key identified there
  openFileFunc openFile = verificationOpenFile;
  openRootFunc openRoot = openDir;
  // Whether a path lies on an optical medium.
  sourceKindFunc sourceKind;
  // When the system refused the reader access to the medium checked last: what was refused, with the
  // advice to read the disc as its owner or as an administrator; empty otherwise. The protocol has
  // no place for it; it is shown to the person.
  std::string accessAdvice;

  // Checks one offered medium and records the outcome. Fails only when the source must not be used
  // at all (the reference lies inside it) or when the context was cancelled.
  Result<> check(const Context& ctx, const std::filesystem::path& source, const progressFunc& progress = {});

  // Identifies the medium at a resolved source path; a refusal's text is its rejection code.
  Result<mediumIdentity> medium(const std::filesystem::path& source) const;

  // The id a file has in the protocol: "P%09d" for a package of the manifest, its own id otherwise.
  std::string fileID(const referenceFile& file) const;

  // Records a medium that could not be read at all: a rejected attempt and, for a medium already
  // accepted at that path (or identified now), a failed result.
  void recordEarlyFailure(const std::filesystem::path& source, std::string_view sourceKind, std::string_view code,
                          const std::optional<mediumIdentity>& identity);

  // Keeps the first refusal of access of the current check as accessAdvice.
  void noteRefusal(const Error& err);

  // The protocol record of the run as it stands (verification_protocol.cpp).
  verificationResult result() const;
  // Writes the protocol into a new file outside every checked medium (verification_protocol.cpp).
  Result<> save(const std::filesystem::path& target) const;
};

// A run for the medium at source, compared with the reference at referencePath (origin
// "selected_external" or "auto_external"), or diagnostically when referencePath is empty.
// sourceKind tells optical media apart; empty means the system's own mount table.
Result<verificationSession> newVerificationSession(const std::filesystem::path& source,
                                                   const std::filesystem::path& referencePath, std::string_view origin,
                                                   sourceKindFunc sourceKind = {});

}  // namespace custodex
