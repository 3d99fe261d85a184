// The record that ends every package, `.custodex/package.json`: which archive and package this is,
// whether it is encrypted, and every other entry of the package with its size and digest. Chunk
// entries also name the whole file they are a part of, so a large file can be joined and verified
// from its parts alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/json/record.hpp"

namespace custodex {

inline constexpr std::string_view kPackageSchema = "custodex.package.v2";
inline constexpr std::int64_t kPackageFormatVersion = 2;

inline constexpr std::string_view kEntryFile = "file";
inline constexpr std::string_view kEntryDirectory = "directory";
inline constexpr std::string_view kEntryChunk = "chunk";

// Stands for a digest until the data has been read; it has the length of a real digest text, so that
// sizes estimated with it hold for the finished record.
inline constexpr std::string_view kPlaceholderDigest =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The "encryption" value of a package or job: "age-scrypt" in mode PRIVATE, "none" in STANDARD.
std::string_view encryptionName(bool isPrivate);

struct contentEntry {
  std::string Kind;
  std::string StoredPath;
  std::string Path;
  std::int64_t SizeBytes = 0;
  std::string Sha256;       // absent for a folder
  std::string FileID;       // chunks only, from here on
  std::int64_t Offset = 0;  // absent for the first part
  std::int64_t Part = 0;
  std::int64_t Parts = 0;
  std::int64_t FileSize = 0;
  std::string FileSha256;

  bool operator==(const contentEntry&) const = default;
  static constexpr auto jsonMembers() {
    using E = contentEntry;
    return std::tuple(json::required("kind", &E::Kind), json::required("stored_path", &E::StoredPath),
                      json::required("path", &E::Path), json::required("size_bytes", &E::SizeBytes),
                      json::optional("sha256", &E::Sha256), json::optional("file_id", &E::FileID),
                      json::optional("offset", &E::Offset), json::optional("part", &E::Part),
                      json::optional("parts", &E::Parts), json::optional("file_size", &E::FileSize),
                      json::optional("file_sha256", &E::FileSha256));
  }
};

struct packageManifest {
  std::string Schema;
  std::int64_t FormatVersion = 0;
  std::string ArchiveID;
  std::int64_t PackageIndex = 0;
  std::int64_t PackageCount = 0;
  std::string Encryption;
  std::vector<contentEntry> Entries;  // in TAR order; the record itself is not listed

  bool operator==(const packageManifest&) const = default;
  static constexpr auto jsonMembers() {
    using M = packageManifest;
    return std::tuple(json::required("schema", &M::Schema), json::required("format_version", &M::FormatVersion),
                      json::required("archive_id", &M::ArchiveID), json::required("package_index", &M::PackageIndex),
                      json::required("package_count", &M::PackageCount), json::required("encryption", &M::Encryption),
                      json::required("entries", &M::Entries));
  }
};

}  // namespace custodex
