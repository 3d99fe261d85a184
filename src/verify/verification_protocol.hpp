// The verification protocol: the JSON record a check run is written out as, for the customer and
// the vendor's web service (the program itself sends nothing), with the limits that service sets.
// The record is computed afresh from the run (verificationSession::result) and written into a new
// file outside every checked medium (verificationSession::save).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "formats/json/record.hpp"
#include "verify/verification_records.hpp"
#include "verify/verification_session.hpp"

namespace custodex {

inline constexpr std::string_view kVerificationSchema = "custodex.verification-result.v1";

// Outcomes of a whole run.
inline constexpr std::string_view kRunVerified = "verified";
inline constexpr std::string_view kRunDiagnosticPass = "diagnostic_pass";
inline constexpr std::string_view kRunFailed = "failed";
inline constexpr std::string_view kRunReferenceUnavailable = "reference_unavailable";
inline constexpr std::string_view kRunIncomplete = "incomplete";

// Limits of the web service; nothing is ever shortened to fit them.
inline constexpr std::int64_t kProtocolMaxMedia = 64;
inline constexpr std::int64_t kProtocolMaxSets = 20;
inline constexpr std::size_t kProtocolMaxItems = 8192;
inline constexpr std::size_t kProtocolMaxIssues = 8192;
inline constexpr std::int64_t kProtocolByteLimit = 1'048'576;

struct verificationPackage {
  std::int64_t ID = 0;
  std::int64_t Disc = 0;
  std::int64_t SizeBytes = 0;
  std::string ExpectedSha256;

  bool operator==(const verificationPackage&) const = default;
  static constexpr auto jsonMembers() {
    using P = verificationPackage;
    return std::tuple(json::required("id", &P::ID), json::required("disc", &P::Disc),
                      json::required("size_bytes", &P::SizeBytes),
                      json::required("expected_sha256", &P::ExpectedSha256));
  }
};

struct verificationSummary {
  std::string Outcome;
  std::vector<std::string> Reasons;
  std::int64_t ArchiveBytes = 0;
  std::int64_t ArchiveFileCount = 0;
  std::int64_t ExpectedSets = 0;
  std::int64_t ExpectedMedia = 0;
  bool ExpectedSetsKnown = false;
  std::int64_t CheckedSets = 0;
  std::int64_t CheckedMedia = 0;
  std::int64_t PassedMedia = 0;
  bool Complete = false;
  std::int64_t BytesReadAllAttempts = 0;
  std::vector<std::string> MissingMedia;

  bool operator==(const verificationSummary&) const = default;
  static constexpr auto jsonMembers() {
    using S = verificationSummary;
    return std::tuple(
        json::required("outcome", &S::Outcome), json::required("reasons", &S::Reasons),
        json::required("archive_bytes", &S::ArchiveBytes), json::required("archive_file_count", &S::ArchiveFileCount),
        json::required("expected_sets", &S::ExpectedSets), json::required("expected_media", &S::ExpectedMedia),
        json::required("expected_sets_known", &S::ExpectedSetsKnown), json::required("checked_sets", &S::CheckedSets),
        json::required("checked_media", &S::CheckedMedia), json::required("passed_media", &S::PassedMedia),
        json::required("complete", &S::Complete), json::required("bytes_read_all_attempts", &S::BytesReadAllAttempts),
        json::required("missing_media", &S::MissingMedia));
  }
};

// What the check did and did not do; the same for every run.
struct verificationProcess {
  bool ReadOnly = true;
  bool DirectFileStreaming = true;
  bool CustomerDataCopied = false;
  bool ArchivesExtracted = false;
  bool IsoCreated = false;
  bool PasswordRequested = false;

  bool operator==(const verificationProcess&) const = default;
  static constexpr auto jsonMembers() {
    using P = verificationProcess;
    return std::tuple(
        json::required("read_only", &P::ReadOnly), json::required("direct_file_streaming", &P::DirectFileStreaming),
        json::required("customer_data_copied", &P::CustomerDataCopied),
        json::required("archives_extracted", &P::ArchivesExtracted), json::required("iso_created", &P::IsoCreated),
        json::required("password_requested", &P::PasswordRequested));
  }
};

struct verificationResult {
  std::string Schema;
  std::string AppVersion;
  std::string CheckedAt;
  std::string ArchiveID;
  std::string Mode;
  bool Diagnostic = false;
  verificationReferenceInfo Reference;
  std::vector<verificationPackage> Packages;
  verificationSummary Summary;
  std::vector<verifiedMedium> Media;
  std::vector<verificationAttempt> Attempts;
  verificationProcess Process;

  bool operator==(const verificationResult&) const = default;
  static constexpr auto jsonMembers() {
    using R = verificationResult;
    return std::tuple(json::required("schema", &R::Schema), json::required("app_version", &R::AppVersion),
                      json::required("checked_at", &R::CheckedAt), json::optional("archive_id", &R::ArchiveID),
                      json::required("mode", &R::Mode), json::required("diagnostic", &R::Diagnostic),
                      json::required("reference", &R::Reference), json::required("packages", &R::Packages),
                      json::required("summary", &R::Summary), json::required("media", &R::Media),
                      json::required("attempts", &R::Attempts), json::required("process", &R::Process));
  }
};

// A check whose protocol was saved but whose outcome is not "verified"; callers report it as a
// non-success without hiding that the protocol exists.
struct verificationOutcomeError {
  std::string Outcome;
};
Error makeVerificationOutcomeError(std::string_view outcome);

// The file name proposed for a protocol: the identifier with every character other than an ASCII
// letter, digit, "-" or "_" replaced by one "_", followed by "-overenie.json";
// "CUSTODEX-diagnostika-overenie.json" for an empty identifier.
std::string verificationFilename(std::string_view identifier);

// The file name proposed when saving the protocol of a run against `manifest`, one a person
// recognises later: named like the archive's published folder, "CUSTODEX_" and the archive's name
// (its output label, "2026-12-18_14-03-07-3f9a0c12"); for a manifest without a name the day it was
// made (YYYY-MM-DD), "_" and the identifier's first 8 hex digits stand for it. Made safe and ended
// as above; a run without an archive identifier gets the diagnostic name.
std::string verificationFilename(const jobManifest& manifest);

}  // namespace custodex
