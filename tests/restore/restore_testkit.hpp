// Helpers of the job restore tests: archives written by the real package writer and laid out on disc
// folders with their manifest.json, scripted disc prompts, and the trees on disk compared file by
// file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/format.hpp"
#include "base/result.hpp"
#include "formats/json/record.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/package_writer.hpp"
#include "package/writer_testkit.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "restore/job_restore.hpp"
#include "testing/digest.hpp"
#include "testing/files.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex::restoretest {

namespace fs = std::filesystem;
using testing::contentOf;
using testing::digestOf;
using testing::diskPath;
using testing::genericTextOf;
using testing::namesIn;
using testing::outcomeText;
using testing::readFile;
using testing::scratch;
using testing::textOf;
using testing::writeFile;

inline constexpr std::string_view kArchiveID = "5e1f0c2a9b8d7e6f5e1f0c2a9b8d7e6f";
inline constexpr std::string_view kOtherArchiveID = "aaaabbbbccccddddeeeeffff00001111";
inline constexpr std::string_view kPassword = "Heslo k obnove 2026";
inline constexpr std::int64_t kSmallLimit = kMinimumPackageLimit;

// A manifest with its header filled and one disc record per disc, packages to be added.
inline jobManifest manifestHeader(std::string_view archiveID, bool isPrivate, std::int64_t discs) {
  jobManifest job{.Schema = std::string(kJobSchema),
                  .Format = std::string(kJobFormat),
                  .FormatVersion = kJobFormatVersion,
                  .ArchiveID = std::string(archiveID),
                  .ArchiveName = "Skúšobný archív",
                  .CreatedAt = "2026-03-01T10:00:00+01:00",
                  .Encryption = std::string(encryptionName(isPrivate)),
                  .Integrity = std::string(kIntegrityVerified)};
  for (std::int64_t i = 1; i <= discs; ++i)
    job.Discs.push_back({.Index = i,
                         .Label = discLabel(i),
                         .Medium = "dvd",
                         .CapacityBytes = 4'700'000'000,
                         .ReserveBytes = 0,
                         .State = std::string(kDiscPrepared)});
  return job;
}

struct archiveOptions {
  bool Private = false;
  bool Reverse = false;  // package order reversed: later parts of a large file come first
  std::string ArchiveID = std::string(kArchiveID);
  std::string Passphrase = std::string(kPassword);
  std::map<std::int64_t, std::string> PassphraseOf;  // packages written under another passphrase
};

// An archive written by the real writer into a staging folder, before it is put on discs.
struct writtenArchive {
  jobManifest Manifest;                  // discs not yet assigned
  std::vector<plannedPackage> Packages;  // package i+1
  std::vector<fs::path> Files;           // package i+1's file
};

// Scans source (a folder, archived under its own name), plans it at the smallest package limit and
// writes every package into staging.
inline writtenArchive writeArchive(const fs::path& source, const fs::path& staging, const archiveOptions& options) {
  const sourcePlan plan = writertest::scan({source});
  writtenArchive archive;
  archive.Packages = writertest::planAndHash(plan, options.Private, kSmallLimit);
  if (options.Reverse) std::reverse(archive.Packages.begin(), archive.Packages.end());
  const auto count = static_cast<std::int64_t>(archive.Packages.size());
  archive.Manifest = manifestHeader(options.ArchiveID, options.Private, 1);
  archive.Manifest.PackageCount = count;
  archive.Manifest.SourceBytes = plan.bytes;
  for (const sourceItem& item : plan.items)
    if (!item.info.isDirectory()) ++archive.Manifest.OriginalFileCount;
  fs::create_directories(diskPath(staging));
  for (std::int64_t i = 1; i <= count; ++i) {
    creationOptions writing;
    writing.Private = options.Private;
    if (options.Private)
      writing.Passphrase =
          secretText(options.PassphraseOf.contains(i) ? options.PassphraseOf.at(i) : options.Passphrase);
    packageManifest record{.Schema = std::string(kPackageSchema),
                           .FormatVersion = kPackageFormatVersion,
                           .ArchiveID = options.ArchiveID,
                           .PackageIndex = i,
                           .PackageCount = count,
                           .Encryption = std::string(encryptionName(options.Private)),
                           .Entries = {}};
    const fs::path file = staging / pathFromText(packageFileName(i, options.Private));
    auto info = writePackage(Context(), {.Plan = plan,
                                         .Package = archive.Packages[static_cast<std::size_t>(i - 1)],
                                         .Limit = kSmallLimit,
                                         .Record = record,
                                         .Output = file,
                                         .Options = writing});
    if (!info) throw std::runtime_error(info.error().message());
    archive.Manifest.Packages.push_back(*info);
    archive.Files.push_back(file);
  }
  return archive;
}

inline void writeManifest(const fs::path& folder, const jobManifest& job) {
  writeFile(folder / "manifest.json", indentedJSON(job));
}

// The plain packages (TAR bytes) on disc 1 of a one-disc job whose manifest lists them as they are,
// with the file count and bytes the whole archive holds.
inline void writeDisc(const fs::path& disc, const std::vector<std::string>& tars, std::int64_t fileCount,
                      std::int64_t sourceBytes) {
  jobManifest job = manifestHeader(kArchiveID, false, 1);
  job.PackageCount = static_cast<std::int64_t>(tars.size());
  job.OriginalFileCount = fileCount;
  job.SourceBytes = sourceBytes;
  fs::create_directories(diskPath(disc / "ARCHIV"));
  for (std::size_t i = 0; i < tars.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i + 1);
    const std::string name = packageFileName(index, false);
    writeFile(disc / "ARCHIV" / pathFromText(name), tars[i]);
    job.Packages.push_back({.Index = index,
                            .Name = name,
                            .SizeBytes = static_cast<std::int64_t>(tars[i].size()),
                            .Sha256 = digestOf(tars[i]),
                            .Disc = 1});
  }
  writeManifest(disc, job);
}

// Puts package i+1 on disc discOf[i]; disc d's folder is discFolders[d-1], which receives ARCHIV/ with
// its packages and the manifest. Returns the manifest as laid out.
inline jobManifest layOut(const writtenArchive& archive, const std::vector<fs::path>& discFolders,
                          const std::vector<std::int64_t>& discOf) {
  jobManifest job = archive.Manifest;
  const jobManifest discs =
      manifestHeader(job.ArchiveID, job.Encryption != "none", static_cast<std::int64_t>(discFolders.size()));
  job.Discs = discs.Discs;
  for (std::size_t i = 0; i < job.Packages.size(); ++i) {
    job.Packages[i].Disc = discOf.at(i);
    const fs::path folder = discFolders.at(static_cast<std::size_t>(discOf.at(i) - 1)) / "ARCHIV";
    fs::create_directories(diskPath(folder));
    fs::copy_file(diskPath(archive.Files[i]), diskPath(folder / pathFromText(job.Packages[i].Name)));
  }
  for (const fs::path& folder : discFolders) {
    fs::create_directories(diskPath(folder));
    writeManifest(folder, job);
  }
  return job;
}

// Every regular file below folder, by its "/"-separated path, with its content; links and other
// entries are listed with a marker so that they cannot pass unnoticed.
inline std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  const fs::path root = diskPath(folder);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = genericTextOf(fs::relative(entry.path(), root));
    if (entry.is_symlink())
      files[name] = "<link>";
    else if (entry.is_regular_file())
      files[name] = readFile(entry.path());
    else if (!entry.is_directory())
      files[name] = "<other>";
  }
  return files;
}

// The files of the source tree that the packages `restored` (indexes) hold whole: every "file" entry
// of such a package, and every split file all of whose parts lie in such packages.
// Small files around a large one that the smallest package limit cuts into at least three parts.
struct sourceTree {
  fs::path Selected;                         // the selected folder, archived under its name
  std::map<std::string, std::string> Files;  // by archive path
};

inline sourceTree makeSource(const fs::path& base) {
  const fs::path root = base / "zdroj" / u8"Dáta";
  writeFile(root / u8"a-úvod.txt", contentOf(3'000, 1));
  writeFile(root / "Dokumenty" / u8"zmluva č. 7.pdf", contentOf(5'000, 2));
  writeFile(root / "Dokumenty" / u8"poznámky.txt", contentOf(2'000, 3));
  writeFile(root / "m-video.bin", contentOf(40'000, 4));
  writeFile(root / u8"prázdny.txt", "");
  writeFile(root / u8"z-záver.txt", contentOf(6'000, 5));
  return {root, filesIn(base / "zdroj")};
}

inline std::map<std::string, std::string> expectedFiles(const writtenArchive& archive,
                                                        const std::map<std::string, std::string>& source,
                                                        const std::set<std::int64_t>& restored) {
  std::map<std::string, std::string> expected;
  std::map<std::string, bool> splitWhole;
  for (std::size_t i = 0; i < archive.Packages.size(); ++i) {
    const bool kept = restored.contains(static_cast<std::int64_t>(i + 1));
    for (const plannedEntry& e : archive.Packages[i].Entries) {
      if (e.Content.Kind == kEntryFile && kept) expected[e.Content.Path] = source.at(e.Content.Path);
      if (e.Content.Kind == kEntryChunk) {
        auto [it, fresh] = splitWhole.try_emplace(e.Content.Path, kept);
        if (!fresh) it->second = it->second && kept;
      }
    }
  }
  for (const auto& [path, whole] : splitWhole)
    if (whole) expected[path] = source.at(path);
  return expected;
}

// The package indexes that hold a part of a split file, and those that hold none.
inline std::set<std::int64_t> packagesWithChunks(const writtenArchive& archive) {
  std::set<std::int64_t> with;
  for (std::size_t i = 0; i < archive.Packages.size(); ++i)
    for (const plannedEntry& e : archive.Packages[i].Entries)
      if (e.Content.Kind == kEntryChunk) with.insert(static_cast<std::int64_t>(i + 1));
  return with;
}

// A disc prompt that answers from a script, then by disc number, and records every question.
struct scriptedPrompt {
  struct question {
    std::int64_t Disc = 0;
    std::int64_t DiscCount = 0;
    std::string Message;
    bool operator==(const question&) const = default;
  };
  std::deque<Result<fs::path>> Script;
  std::map<std::int64_t, fs::path> ByDisc;
  std::set<std::int64_t> SkipDiscs;  // answered with an error that wraps errPackageSkipped
  std::vector<question> Asked;

  askDiscFunc func() {
    return [this](const discInfo& disc, std::int64_t count, const std::string& message) -> Result<fs::path> {
      Asked.push_back({disc.Index, count, message});
      if (!Script.empty()) {
        Result<fs::path> answer = Script.front();
        Script.pop_front();
        return answer;
      }
      if (SkipDiscs.contains(disc.Index)) return errorf("Disk %d chýba: %w", disc.Index, errPackageSkipped);
      if (ByDisc.contains(disc.Index)) return ByDisc.at(disc.Index);
      ADD_FAILURE() << "unexpected prompt for disc " << disc.Index << ": " << message;
      return Error("unexpected prompt");
    };
  }
};

inline std::ostream& operator<<(std::ostream& out, const scriptedPrompt::question& q) {
  return out << "{disc " << q.Disc << "/" << q.DiscCount << ", " << q.Message << "}";
}

}  // namespace custodex::restoretest

namespace custodex {
inline std::ostream& operator<<(std::ostream& out, const packageProblem& p) {
  return out << "{" << p.Index << ", " << p.Disc << ", " << p.Reason << "}";
}
}  // namespace custodex
