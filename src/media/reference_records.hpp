// medium.json and predzapisova-referencia.json: which archive, which preparation, which set and
// which disc a prepared folder is, and the size and digest of every file that each medium of every
// set must hold. The disc check compares burned discs with these records, without a passphrase.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/json/record.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"

namespace custodex {

inline constexpr std::string_view kMediumSchema = "custodex.medium.v1";
inline constexpr std::string_view kReferenceSchema = "custodex.prewrite-reference.v1";
inline constexpr std::string_view kMediumFileName = "medium.json";
inline constexpr std::string_view kManifestFileName = "manifest.json";
inline constexpr std::string_view kReferenceFileName = "predzapisova-referencia.json";
inline constexpr int kMaxSets = 20;
inline constexpr int kMaxReferenceMedia = 64;

struct mediumIdentity {
  std::string Schema;
  std::string ArchiveID;
  std::string ReferenceID;
  std::int64_t Set = 0;
  std::int64_t Sets = 0;
  std::int64_t Disc = 0;
  std::int64_t Parts = 0;
  std::string Label;
  std::string Medium;
  std::string ProductLabel;
  std::string ProductCode;

  bool operator==(const mediumIdentity&) const = default;
  static constexpr auto jsonMembers() {
    using M = mediumIdentity;
    return std::tuple(json::required("schema", &M::Schema), json::required("archive_id", &M::ArchiveID),
                      json::required("reference_id", &M::ReferenceID), json::required("set", &M::Set),
                      json::required("sets", &M::Sets), json::required("disc", &M::Disc),
                      json::required("parts", &M::Parts), json::required("label", &M::Label),
                      json::required("medium", &M::Medium), json::optional("product_label", &M::ProductLabel),
                      json::optional("product_code", &M::ProductCode));
  }
};

struct referenceFile {
  std::string ID;
  std::string Path;
  std::int64_t SizeBytes = 0;
  std::string Sha256;

  bool operator==(const referenceFile&) const = default;
  static constexpr auto jsonMembers() {
    using F = referenceFile;
    return std::tuple(json::required("id", &F::ID), json::required("path", &F::Path),
                      json::required("size_bytes", &F::SizeBytes), json::required("sha256", &F::Sha256));
  }
};

struct referenceMedium {
  mediumIdentity Identity;
  std::vector<referenceFile> Files;

  bool operator==(const referenceMedium&) const = default;
  static constexpr auto jsonMembers() {
    using R = referenceMedium;
    return std::tuple(json::required("identity", &R::Identity), json::required("files", &R::Files));
  }
};

struct prewriteReference {
  std::string Schema;
  std::string ReferenceID;
  std::string CreatedAt;
  std::string AppVersion;
  jobManifest Manifest;
  std::string ManifestSha256;
  std::int64_t Sets = 0;
  std::vector<referenceMedium> Media;

  bool operator==(const prewriteReference&) const = default;
  static constexpr auto jsonMembers() {
    using P = prewriteReference;
    return std::tuple(json::required("schema", &P::Schema), json::required("reference_id", &P::ReferenceID),
                      json::required("created_at", &P::CreatedAt), json::required("app_version", &P::AppVersion),
                      json::required("manifest", &P::Manifest), json::required("manifest_sha256", &P::ManifestSha256),
                      json::required("sets", &P::Sets), json::required("media", &P::Media));
  }
};

// The number of sets a creation prepares: 0 in the options means one.
int setCount(const creationOptions& options);

// "CDX-" + the first 8 characters of the archive identifier + "-S" + set (3 digits) + "-D" + disc
// (9 digits).
std::string mediumLabel(std::string_view archiveID, std::int64_t set, std::int64_t disc);

// The key that tells media apart in a check run and in a reference: "S%03d-D%09d".
std::string mediumKey(std::int64_t set, std::int64_t disc);

// "F" + the position in a medium's sorted file list, from 1, in six digits.
std::string referenceFileID(std::size_t position);

// The identity of one disc of one set. The disc must be one of the manifest's discs.
mediumIdentity newMediumIdentity(const jobManifest& manifest, std::string_view referenceID, std::int64_t set,
                                 std::int64_t disc, const creationOptions& options);

// The identity that discFolder/medium.json records, when it is one of this archive's discs as the
// preparation writes them; nothing when it is missing, unreadable, foreign or not ours.
std::optional<mediumIdentity> recordedIdentity(const std::filesystem::path& discFolder, std::string_view archiveID);

// output/label for set 1, output/sadaNN/label for the further sets.
std::filesystem::path preparedDiscDir(const std::filesystem::path& output, const jobManifest& manifest,
                                      std::int64_t set, std::int64_t disc);

}  // namespace custodex
