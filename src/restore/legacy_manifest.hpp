// The list of files that an older single archive may carry at ".custodex/manifest.json". It was
// written by another program than ours, so it is read on its own terms: members may arrive absent or
// null and are then named precisely by the checks that follow, but nothing the record does not
// declare is let through, and in the end every member must be present, spelled exactly and not null.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/json/record.hpp"

namespace custodex {

inline constexpr std::string_view kLegacyManifestFormat = "CUSTODEX";
inline constexpr std::int64_t kLegacyManifestVersion = 1;

struct manifestFile {
  std::string Path;
  std::int64_t Size = 0;
  std::string SHA256;

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("path", &manifestFile::Path), json::required("size", &manifestFile::Size),
                      json::required("sha256", &manifestFile::SHA256));
  }
};

struct manifest {
  std::string Format;
  std::int64_t Version = 0;
  std::vector<manifestFile> Files;       // every regular file outside ".custodex"
  std::vector<std::string> Directories;  // every folder outside ".custodex"

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("format", &manifest::Format), json::required("version", &manifest::Version),
                      json::required("files", &manifest::Files), json::required("directories", &manifest::Directories));
  }
};

// One JSON object as its member names and raw value texts.
using rawObject = std::map<std::string, std::string_view, std::less<>>;

// The members of a JSON object value; none when the value is not an object.
Result<rawObject> rawMembers(std::string_view value);

// The object must have exactly these members, each with a value other than null.
Result<> requiredFields(const rawObject& object, std::span<const std::string_view> names);

// Decodes the manifest file's bytes; the first failed check is reported.
Result<manifest> decodeManifest(ByteView bytes);

}  // namespace custodex
