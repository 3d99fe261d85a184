// Helpers of the media preparation tests: output folders holding packages as the creation job leaves
// them, small distributions of recovery programs, test capacities that leave a chosen room for
// packages on every disc, and looks at prepared folders from outside through the file system (the
// looks through the system's sha256sum are in media/sha256sum_checks.hpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "media/disc_readme.hpp"
#include "media/media_support.hpp"
#include "media/reference_testkit.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "platform/paths.hpp"
#include "testing/modes.hpp"

namespace custodex::preparationtest {

namespace fs = std::filesystem;
using referencetest::contentOf;
using referencetest::failure;
using referencetest::mustHave;
using referencetest::readFile;
using referencetest::writeFile;

inline constexpr std::string_view kArchiveID = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// A job manifest as the creation job hands it over: packages written, no discs yet.
inline jobManifest unassignedManifest(bool isPrivate) {
  return jobManifest{.Schema = "custodex.job.v2",
                     .Format = "CUSTODEX",
                     .FormatVersion = 2,
                     .ArchiveID = std::string(kArchiveID),
                     .CreatedAt = formatLocalTime(nowUnixSeconds()),
                     .Encryption = isPrivate ? "age-scrypt" : "none",
                     .Integrity = "verified"};
}

// Adds a package record for a file's content.
inline void addPackage(jobManifest& manifest, const std::string& content, bool isPrivate) {
  const auto index = static_cast<std::int64_t>(manifest.Packages.size()) + 1;
  manifest.Packages.push_back({index, packageFileName(index, isPrivate), static_cast<std::int64_t>(content.size()),
                               shaBytes(asBytes(content)), 0});
  manifest.PackageCount = index;
}

// The recovery programs of a small complete distribution written below folder, as the creation
// hands them over.
inline std::vector<programAsset> writeDistributionPrograms(const fs::path& folder) {
  testing::writeDistribution(folder);
  std::vector<programAsset> assets;
  for (const auto& [name, content] : testing::completeDistribution())
    assets.push_back({name, pathText(folder / pathFromText(name))});
  return assets;
}

// The space every disc keeps for everything besides its packages: the program files, the README,
// four times the compact manifest without discs, 1 KiB per package, 512 bytes per program file and
// one MiB.
inline std::int64_t expectedOverhead(const jobManifest& manifest, const creationOptions& options) {
  std::int64_t programs = 0;
  for (const programAsset& p : options.Programs)
    programs += static_cast<std::int64_t>(fs::file_size(pathFromText(p.Source)));
  return programs + static_cast<std::int64_t>(discReadme(manifest).size()) +
         4 * static_cast<std::int64_t>(compactJSON(manifest).size()) +
         1024 * static_cast<std::int64_t>(manifest.Packages.size()) +
         512 * static_cast<std::int64_t>(options.Programs.size()) + 1'048'576;
}

// The smallest test capacity whose usable space (capacity less its hundredth) leaves at least
// packageRoom bytes for packages on every disc.
inline std::int64_t capacityLeaving(const jobManifest& manifest, const creationOptions& options,
                                    std::int64_t packageRoom) {
  const std::int64_t needed = expectedOverhead(manifest, options) + packageRoom;
  std::int64_t capacity = needed;
  while (capacity - capacity / 100 < needed) ++capacity;
  return capacity;
}

// An output folder as the creation job hands it to the media preparation.
struct preparationInput {
  fs::path Output;
  jobManifest Manifest;
  creationOptions Options;
};

// count packages of the given size in output/ARCHIV, programs from folder/dist, on "dvd" with a
// test capacity that takes perDisc packages on each disc.
inline preparationInput packagesInOutput(const fs::path& folder, int count, std::size_t size, int perDisc,
                                         int sets = 1) {
  preparationInput input{.Output = folder / "out", .Manifest = unassignedManifest(false)};
  for (int i = 1; i <= count; ++i) {
    const std::string content = contentOf(size, 500 + i);
    addPackage(input.Manifest, content, false);
    writeFile(input.Output / "ARCHIV" / pathFromText(input.Manifest.Packages.back().Name), content);
  }
  input.Manifest.OriginalFileCount = 3 * count;
  input.Manifest.SourceBytes = static_cast<std::int64_t>(size) * count;
  input.Options.Medium = "dvd";
  input.Options.Sets = sets;
  input.Options.Programs = writeDistributionPrograms(folder / "dist");
  input.Options.TestCapacity =
      capacityLeaving(input.Manifest, input.Options, static_cast<std::int64_t>(size) * perDisc);
  return input;
}

using testing::modeOf;

// Every entry below a folder: its "/"-separated relative path and what it is ("dir" or the file's
// content).
inline std::map<std::string, std::string> treeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    tree[path] = entry.is_directory() ? std::string("dir") : readFile(entry.path());
  }
  return tree;
}

}  // namespace custodex::preparationtest
