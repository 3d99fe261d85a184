// manifest.json: the description of one whole archive — its identity and mode, the selected data,
// every package with its size, digest and disc, and every disc of one set. The same rules are
// applied before the manifest is written and after it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "formats/json/record.hpp"

namespace custodex {

inline constexpr std::string_view kJobSchema = "custodex.job.v2";
inline constexpr std::string_view kJobFormat = "CUSTODEX";
inline constexpr std::int64_t kJobFormatVersion = 2;
inline constexpr std::string_view kIntegrityVerified = "verified";
inline constexpr std::string_view kDiscPrepared = "prepared";
inline constexpr int kMaxDiscs = 64;
inline constexpr int kMaxPackages = 8'192;

struct packageInfo {
  std::int64_t Index = 0;
  std::string Name;
  std::int64_t SizeBytes = 0;
  std::string Sha256;
  std::int64_t Disc = 0;  // 0 until discs are assigned

  bool operator==(const packageInfo&) const = default;
  static constexpr auto jsonMembers() {
    using P = packageInfo;
    return std::tuple(json::required("index", &P::Index), json::required("name", &P::Name),
                      json::required("size_bytes", &P::SizeBytes), json::required("sha256", &P::Sha256),
                      json::required("disc", &P::Disc));
  }
};

struct discInfo {
  std::int64_t Index = 0;
  std::string Label;
  std::string Medium;
  std::int64_t CapacityBytes = 0;
  std::int64_t ReserveBytes = 0;
  std::string State;

  bool operator==(const discInfo&) const = default;
  static constexpr auto jsonMembers() {
    using D = discInfo;
    return std::tuple(json::required("index", &D::Index), json::required("label", &D::Label),
                      json::required("medium", &D::Medium), json::required("capacity_bytes", &D::CapacityBytes),
                      json::required("reserve_bytes", &D::ReserveBytes), json::required("state", &D::State));
  }
};

struct jobManifest {
  std::string Schema;
  std::string Format;
  std::int64_t FormatVersion = 0;
  std::string ArchiveID;
  std::string ArchiveName;
  std::string CreatedAt;
  std::string Encryption;
  std::int64_t OriginalFileCount = 0;
  std::int64_t SourceBytes = 0;
  std::int64_t PackageCount = 0;
  std::vector<packageInfo> Packages;
  std::vector<discInfo> Discs;
  std::string Integrity;

  bool operator==(const jobManifest&) const = default;
  static constexpr auto jsonMembers() {
    using J = jobManifest;
    return std::tuple(json::required("schema", &J::Schema), json::required("format", &J::Format),
                      json::required("format_version", &J::FormatVersion), json::required("archive_id", &J::ArchiveID),
                      json::optional("archive_name", &J::ArchiveName), json::required("created_at", &J::CreatedAt),
                      json::required("encryption", &J::Encryption),
                      json::required("original_file_count", &J::OriginalFileCount),
                      json::required("source_bytes", &J::SourceBytes),
                      json::required("package_count", &J::PackageCount), json::required("packages", &J::Packages),
                      json::required("discs", &J::Discs), json::required("integrity", &J::Integrity));
  }
};

// "archive-" + the index in nine digits + ".tar" (STANDARD) or ".tar.age" (PRIVATE).
std::string packageFileName(std::int64_t index, bool isPrivate);
// "disk" + the index in two digits: the disc's label and the name of its folder.
std::string discLabel(std::int64_t index);

Result<> validateJob(const jobManifest& job);

// Finds manifest.json from a place the user picked: a disc folder, its ARCHIV folder, a file in
// either, the output folder, or manifest.json itself.
Result<std::filesystem::path> findManifest(const std::filesystem::path& location);

struct loadedJob {
  std::filesystem::path Folder;  // the folder that holds manifest.json: the job location
  jobManifest Manifest;
};

// Finds, reads and validates manifest.json.
Result<loadedJob> loadJob(const std::filesystem::path& location);

}  // namespace custodex
