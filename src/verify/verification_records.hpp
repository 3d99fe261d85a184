// The records of a check run as the verification protocol writes them: what the run compares
// against, each medium's latest result, each attempt, and the issues found. The session fills them
// (verification_session.hpp), the protocol writes them (verification_protocol.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/json/record.hpp"

namespace custodex {

// What the run compares against.
inline constexpr std::string_view kReferencePrewrite = "prewrite";
// The manifest of the medium the session was opened on. It can show that media agree with each
// other, but the run stays diagnostic.
inline constexpr std::string_view kReferenceOnMedia = "on_media";
// No manifest could be read either; each medium then counts as set 1, disc 1.
inline constexpr std::string_view kReferenceNone = "none";

// Where the reference came from.
inline constexpr std::string_view kOriginSelected = "selected_external";
inline constexpr std::string_view kOriginAutomatic = "auto_external";
// Goes with the type "on_media".
inline constexpr std::string_view kOriginMediaManifest = "media_manifest";
// Goes with the type "none".
inline constexpr std::string_view kOriginUnavailable = "unavailable";

// How a medium was offered.
inline constexpr std::string_view kSourceOptical = "optical";
// Stands for whatever the source kind function does not call optical; one such medium makes the
// run diagnostic.
inline constexpr std::string_view kSourceFolder = "folder";

// Read and checksum states of a medium, outcomes of media and attempts.
inline constexpr std::string_view kStatusComplete = "complete";
// Also the checksum status of a medium that failed before any file was read.
inline constexpr std::string_view kStatusIncomplete = "incomplete";
// As a checksum status it also covers a checksum list that could not be used, not just differing
// files.
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusCancelled = "cancelled";
// The value a new record starts with, so it proves nothing by itself; the outcome also weighs the
// read status and the issues.
inline constexpr std::string_view kStatusMatched = "matched";
inline constexpr std::string_view kStatusUnavailable = "unavailable";
inline constexpr std::string_view kOutcomePassed = "passed";
inline constexpr std::string_view kOutcomeFailed = "failed";
// Used for attempts; a medium's own record ends as "passed" or "failed".
inline constexpr std::string_view kOutcomeRejected = "rejected";

// Issues found on an accepted medium.
inline constexpr std::string_view kIssueReadError = "read_error";
inline constexpr std::string_view kIssueUnsupportedEntry = "unsupported_entry";
inline constexpr std::string_view kIssueChecksumMismatch = "checksum_mismatch";
inline constexpr std::string_view kIssueUnexpectedFile = "unexpected_file";
inline constexpr std::string_view kIssueMissingFile = "missing_file";
inline constexpr std::string_view kIssueCancelled = "cancelled";
// Concerns a run against the medium's own manifest, where the expected files must be worked out
// from the medium.
inline constexpr std::string_view kIssueInvalidChecksumList = "invalid_checksum_list";

// Why a medium was not accepted.
inline constexpr std::string_view kRejectSourceUnavailable = "source_unavailable";
// With a prewrite reference medium.json is required; without one its absence leads to a guess at
// the disc number instead.
inline constexpr std::string_view kRejectIdentityUnreadable = "medium_identity_unreadable";
// The identity does not fit the reference, or the reference lists no such set and disc.
inline constexpr std::string_view kRejectWrongMedium = "wrong_medium";
// Set and disc are known but another field differs from the reference; without a reference,
// medium.json can be read but contradicts the manifest.
inline constexpr std::string_view kRejectIdentityMismatch = "medium_identity_mismatch";
inline constexpr std::string_view kRejectManifestUnreadable = "manifest_unreadable";
// Also given when the archive identifier agrees but the manifest's bytes differ from those of the
// first medium.
inline constexpr std::string_view kRejectWrongArchive = "wrong_archive";
// No medium.json could be read, and neither packages, folder name nor disc count led to a disc of
// the manifest.
inline constexpr std::string_view kRejectUnidentified = "medium_unidentified";

// Names the yardstick of the run, set once when the session is opened.
struct verificationReferenceInfo {
  std::string Type;
  std::string Origin;
  // The reference's identifier for "prewrite", the archive's for "on_media", empty for "none".
  std::string ID;
  std::string Sha256;
  // Tells which file's bytes Sha256 was taken over, since reference and manifest share the one
  // field.
  std::string DigestScope;

  bool operator==(const verificationReferenceInfo&) const = default;
  static constexpr auto jsonMembers() {
    using R = verificationReferenceInfo;
    return std::tuple(json::required("type", &R::Type), json::required("origin", &R::Origin),
                      json::optional("id", &R::ID), json::optional("sha256", &R::Sha256),
                      json::required("digest_scope", &R::DigestScope));
  }
};

struct verificationIssue {
  std::string Code;
  // Empty when the issue concerns the medium as a whole.
  std::string FileID;

  bool operator==(const verificationIssue&) const = default;
  static constexpr auto jsonMembers() {
    using I = verificationIssue;
    return std::tuple(json::required("code", &I::Code), json::optional("file_id", &I::FileID));
  }
};

// The latest result for one set and disc; checking that disc again replaces it.
struct verifiedMedium {
  std::int64_t Set = 0;
  std::int64_t Disc = 0;
  std::int64_t Parts = 0;
  std::string Label;
  std::string Medium;
  std::string ProductLabel;
  std::string ProductCode;
  // "unknown" when the identity gives neither product label nor product code.
  std::string ProductOrigin;
  std::string SourceKind;
  std::string Closure;
  std::string ReadStatus;
  std::string ChecksumStatus;
  std::string Outcome;
  std::string CheckedAt;
  std::int64_t BytesRead = 0;
  std::int64_t FilesRead = 0;
  // Length of the list to compare with; 0 when there is no manifest or its checksum list is
  // unusable.
  std::int64_t FilesExpected = 0;
  std::int64_t FilesCompared = 0;
  std::vector<verificationIssue> Issues;

  bool operator==(const verifiedMedium&) const = default;
  static constexpr auto jsonMembers() {
    using M = verifiedMedium;
    return std::tuple(
        json::required("set", &M::Set), json::required("disc", &M::Disc), json::required("parts", &M::Parts),
        json::required("label", &M::Label), json::required("medium", &M::Medium),
        json::optional("product_label", &M::ProductLabel), json::optional("product_code", &M::ProductCode),
        json::required("product_origin", &M::ProductOrigin), json::required("source_kind", &M::SourceKind),
        json::required("closure", &M::Closure), json::required("read_status", &M::ReadStatus),
        json::required("checksum_status", &M::ChecksumStatus), json::required("outcome", &M::Outcome),
        json::required("checked_at", &M::CheckedAt), json::required("bytes_read", &M::BytesRead),
        json::required("files_read", &M::FilesRead), json::required("files_expected", &M::FilesExpected),
        json::required("files_compared", &M::FilesCompared), json::required("issues", &M::Issues));
  }
};

// One entry in the history of a run. Entries are appended and not replaced, so a later pass leaves
// earlier failures visible.
struct verificationAttempt {
  // Counts from 1 in the order of the entries.
  std::int64_t Number = 0;
  // Set and Disc stay 0 for a rejected attempt.
  std::int64_t Set = 0;
  std::int64_t Disc = 0;
  std::string SourceKind;
  std::string Outcome;
  std::int64_t BytesRead = 0;
  std::string CheckedAt;
  // The rejection code, or each distinct issue code once.
  std::vector<std::string> Codes;

  bool operator==(const verificationAttempt&) const = default;
  static constexpr auto jsonMembers() {
    using A = verificationAttempt;
    return std::tuple(json::required("number", &A::Number), json::required("set", &A::Set),
                      json::required("disc", &A::Disc), json::required("source_kind", &A::SourceKind),
                      json::required("outcome", &A::Outcome), json::required("bytes_read", &A::BytesRead),
                      json::required("checked_at", &A::CheckedAt), json::required("codes", &A::Codes));
  }
};

}  // namespace custodex
