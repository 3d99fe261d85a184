// Helpers of the package writer tests: source trees on disk, their scan and plan, whole archives
// written package by package, and reading a written package back with our TAR reader.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "formats/age/age.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/json/strict.hpp"
#include "formats/tar/tar_reader.hpp"
#include "names/source_scan.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/package_manifest.hpp"
#include "package/package_writer.hpp"
#include "package/planning.hpp"
#include "package/split_hash.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "testing/digest.hpp"
#include "testing/files.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex::writertest {

namespace fs = std::filesystem;

using custodex::testing::contentOf;
using custodex::testing::digestOf;
using custodex::testing::outcomeText;
using custodex::testing::readFile;
using custodex::testing::scratch;
using custodex::testing::utf8Name;
using custodex::testing::writeFile;

inline constexpr std::string_view kArchiveID = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kPassphrase = "Tajné heslo pre balíky 2026";
inline constexpr std::string_view kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

inline sourcePlan scan(const std::vector<fs::path>& sources) {
  std::vector<std::string> names;
  for (const fs::path& s : sources) names.push_back(s.string());
  auto plan = scanSources(Context(), names, "");
  if (!plan) throw std::runtime_error(plan.error().message());
  return std::move(*plan);
}

// The packages of the selection, split files hashed, ready to be written.
inline std::vector<plannedPackage> planAndHash(const sourcePlan& plan, bool isPrivate, std::int64_t limit) {
  auto packages = planPackages(Context(), plan, isPrivate, limit);
  if (!packages) throw std::runtime_error(packages.error().message());
  if (auto hashed = hashSplitSources(Context(), plan, *packages); !hashed)
    throw std::runtime_error(hashed.error().message());
  return std::move(*packages);
}

// The record as the creation job fills it in advance: header members, no entries.
inline packageManifest recordFor(std::int64_t index, std::int64_t count, bool isPrivate) {
  return packageManifest{.Schema = std::string(kPackageSchema),
                         .FormatVersion = kPackageFormatVersion,
                         .ArchiveID = std::string(kArchiveID),
                         .PackageIndex = index,
                         .PackageCount = count,
                         .Encryption = std::string(encryptionName(isPrivate)),
                         .Entries = {}};
}

inline creationOptions optionsFor(bool isPrivate) {
  creationOptions options;
  options.Private = isPrivate;
  if (isPrivate) options.Passphrase = secretText(kPassphrase);
  return options;
}

struct writtenPackage {
  fs::path File;
  packageInfo Info;
};

// Writes every package of the plan into folder, as the creation job names them.
inline std::vector<writtenPackage> writeArchive(const sourcePlan& plan, const std::vector<plannedPackage>& packages,
                                                const fs::path& folder, bool isPrivate, std::int64_t limit) {
  std::vector<writtenPackage> written;
  const auto count = static_cast<std::int64_t>(packages.size());
  for (std::int64_t i = 1; i <= count; ++i) {
    const fs::path file = folder / pathFromText(packageFileName(i, isPrivate));
    auto info = writePackage(Context(), {.Plan = plan,
                                         .Package = packages[static_cast<std::size_t>(i - 1)],
                                         .Limit = limit,
                                         .Record = recordFor(i, count, isPrivate),
                                         .Output = file,
                                         .Options = optionsFor(isPrivate)});
    if (!info) throw std::runtime_error(info.error().message());
    written.push_back({file, *info});
  }
  return written;
}

// One entry of a TAR stream as our reader sees it, with its data.
struct readEntry {
  tarHeader Header;
  std::string Data;
};

inline std::vector<readEntry> readTar(std::string_view stream) {
  MemoryReader in(asBytes(stream));
  tarReader tar(in);
  std::vector<readEntry> entries;
  for (;;) {
    auto entry = tar.next();
    if (!entry) throw std::runtime_error(entry.error().message());
    if (!entry->has_value()) break;
    readEntry e{(*entry)->Header, {}};
    Bytes buffer(1 << 16);
    for (;;) {
      auto n = tar.read(buffer);
      if (!n) throw std::runtime_error(n.error().message());
      if (*n == 0) break;
      e.Data.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

inline packageManifest parseRecord(std::string_view text) {
  packageManifest record;
  if (auto parsed = jsonStrict(text, record); !parsed) throw std::runtime_error(parsed.error().message());
  return record;
}

inline std::string decrypt(std::string_view file, std::string_view passphrase) {
  MemoryReader in(asBytes(file));
  auto dec = age::decryptor::open(in, passphrase);
  if (!dec) throw std::runtime_error(dec.error().message());
  std::string plain;
  Bytes buffer(1 << 20);
  for (;;) {
    auto n = dec->read(buffer);
    if (!n) throw std::runtime_error(n.error().message());
    if (*n == 0) break;
    plain.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  return plain;
}

// ---- sources changed after the scan ----

inline constexpr std::int64_t kSmallLimit = 16'384;
inline const std::string kSourceChanged = "Zdroj sa zmenil: \"src/a.txt\"";

// The modification time of the entry itself (a link not followed), in nanoseconds.
inline std::int64_t modifiedOf(const fs::path& path) {
  const Result<fileInfo> info = lstatPath(path);
  if (!info) throw std::runtime_error(info.error().message());
  return info->modifiedUnixNanoseconds();
}

// Writes the archive package by package and returns the first failure's text.
inline std::string firstFailure(const sourcePlan& plan, const std::vector<plannedPackage>& packages,
                                const fs::path& folder) {
  const auto count = static_cast<std::int64_t>(packages.size());
  for (std::int64_t i = 1; i <= count; ++i) {
    auto info = writePackage(Context(), {.Plan = plan,
                                         .Package = packages[static_cast<std::size_t>(i - 1)],
                                         .Limit = kSmallLimit,
                                         .Record = recordFor(i, count, false),
                                         .Output = folder / utf8Name(packageFileName(i, false)),
                                         .Options = optionsFor(false)});
    if (!info) return info.error().message();
  }
  return "<success>";
}

struct sourceChange {
  std::string Name;
  std::function<void(const fs::path& src)> Apply;
  std::string Message;
};

// For each change: a source folder of a small file and a large one in parts, scanned and planned,
// then changed, then written; the write must fail with the change's message. The files get a time of
// whole seconds, which every system can give back exactly (std::filesystem sets times on Windows to
// the second only).
inline void expectSourceChangesStopTheWrite(const std::vector<sourceChange>& changes) {
  for (const sourceChange& c : changes) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const fs::path src = dir.path() / "src";
    writeFile(src / "a.txt", "alpha text");
    writeFile(src / "big.bin", contentOf(40'000, 8));
    for (const fs::path& file : {src / "a.txt", src / "big.bin"})
      fs::last_write_time(file, std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)));
    const sourcePlan plan = scan({src});
    const auto packages = planAndHash(plan, false, kSmallLimit);
    c.Apply(src);
    EXPECT_EQ(firstFailure(plan, packages, dir.path()), c.Message);
  }
}

}  // namespace custodex::writertest
