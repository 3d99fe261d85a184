// Helpers of the reference tests: an output folder whose disc folders of set 1 are laid out as the
// media preparation leaves them (packages, programs, README, manifest, medium identity, checksum
// list), ready for the further sets and the pre-write reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/time.hpp"
#include "media/checksums.hpp"
#include "media/reference_records.hpp"
#include "media/verification_reference.hpp"
#include "media/verified_write.hpp"
#include "package/job_manifest.hpp"
#include "package/metadata.hpp"
#include "package/options.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "testing/files.hpp"
#include "testing/scratch.hpp"

namespace custodex::referencetest {

namespace fs = std::filesystem;
using testing::contentOf;
using testing::scratch;

inline constexpr std::string_view kArchiveID = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
inline constexpr std::string_view kReferenceID = "fedcba9876543210fedcba9876543210";

template <class T>
T mustHave(Result<T> result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The message of a failed result, empty on success: one comparison shows what went wrong.
template <class T>
std::string failure(const Result<T>& result) {
  return result ? std::string() : result.error().message();
}

inline void writeFile(const fs::path& path, std::string_view content, std::uint32_t mode = kFileMode) {
  fs::create_directories(path.parent_path());
  mustHave(writeSynced(path, content, mode), path.string());
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string packageContent(std::int64_t index) { return contentOf(1024 + 37 * index, 100 + int(index)); }

// Two packages on the first disc and one on each further disc, on "dvd" discs.
inline jobManifest fixtureManifest(int discs) {
  const int packages = discs + 1;
  jobManifest job{.Schema = "custodex.job.v2",
                  .Format = "CUSTODEX",
                  .FormatVersion = 2,
                  .ArchiveID = std::string(kArchiveID),
                  .CreatedAt = formatLocalTime(nowUnixSeconds()),
                  .Encryption = "none",
                  .OriginalFileCount = packages,
                  .SourceBytes = 1000,
                  .PackageCount = packages,
                  .Integrity = "verified"};
  for (int i = 1; i <= packages; ++i) {
    const std::string content = packageContent(i);
    job.Packages.push_back({i, packageFileName(i, false), static_cast<std::int64_t>(content.size()),
                            shaBytes(asBytes(content)), std::max(1, i - 1)});
  }
  for (int i = 1; i <= discs; ++i) job.Discs.push_back({i, discLabel(i), "dvd", 4'700'000'000, 67'108'864, "prepared"});
  return job;
}

// The files of every disc besides its package, medium.json and SHA256SUMS.txt.
struct discFile {
  std::string Path;
  std::string Content;
  std::uint32_t Mode;
};
inline std::vector<discFile> programFiles() {
  return {{"PROGRAM/CUSTODEX-Windows.exe", contentOf(3000, 1), kFileMode},
          {"PROGRAM/CUSTODEX-Linux.run", contentOf(2500, 2), kExecutableMode},
          {"TOOLS/age-linux", contentOf(700, 3), kExecutableMode},
          {"TOOLS/age-windows.exe", contentOf(800, 4), kFileMode},
          {"LICENSES/age-LICENSE.txt", "BSD 3-Clause\n", kFileMode},
          {"README.txt", "CUSTODEX — UCHOVAJTE TO PODSTATNÉ\n", kFileMode}};
}

struct preparedOutput {
  fs::path Output;
  jobManifest Manifest;
  creationOptions Options;
};

// The output folder as the media preparation leaves it before the further sets and the reference.
// adjust may change the manifest before anything is written.
inline preparedOutput prepareSetOne(const fs::path& output, int discs, int sets,
                                    const std::function<void(jobManifest&)>& adjust = {},
                                    std::string_view referenceID = kReferenceID) {
  preparedOutput prepared{.Output = output, .Manifest = fixtureManifest(discs)};
  if (adjust) adjust(prepared.Manifest);
  prepared.Options.Medium = "dvd";
  prepared.Options.Sets = sets;
  fs::create_directories(output);
  const Context ctx;
  for (const packageInfo& package : prepared.Manifest.Packages) {
    const fs::path disc = preparedDiscDir(output, prepared.Manifest, 1, package.Disc);
    writeFile(disc / "ARCHIV" / pathFromText(package.Name), packageContent(package.Index));
  }
  for (const discInfo& record : prepared.Manifest.Discs) {
    const fs::path disc = preparedDiscDir(output, prepared.Manifest, 1, record.Index);
    for (const discFile& file : programFiles()) writeFile(disc / pathFromText(file.Path), file.Content, file.Mode);
    mustHave(saveJSON(disc / "manifest.json", prepared.Manifest), "manifest.json");
    const mediumIdentity identity =
        newMediumIdentity(prepared.Manifest, referenceID, 1, record.Index, prepared.Options);
    mustHave(saveJSON(disc / "medium.json", identity), "medium.json");
    mustHave(checksumDirectory(ctx, disc), "SHA256SUMS.txt");
  }
  mustHave(saveJSON(output / "manifest.json", prepared.Manifest), "manifest.json");
  writeFile(output / "README.txt", "CUSTODEX — UCHOVAJTE TO PODSTATNÉ\n");
  return prepared;
}

// The whole preparation's reference, written into output.
inline preparedOutput prepareWithReference(const fs::path& output, int discs, int sets,
                                           const std::function<void(jobManifest&)>& adjust = {},
                                           std::string_view referenceID = kReferenceID) {
  preparedOutput prepared = prepareSetOne(output, discs, sets, adjust, referenceID);
  mustHave(finishPrewriteReference(Context(), output, prepared.Manifest, referenceID, {}, prepared.Options),
           "reference");
  return prepared;
}

}  // namespace custodex::referencetest
