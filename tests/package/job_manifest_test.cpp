/*
 * Checks how a job manifest is named, validated, found and loaded. validJob builds a manifest that
 * passes validation, and the refusal cases each alter a fresh copy of it, so an error can be
 * traced to that one change. The file tests write manifests into a temporary folder, then look for
 * them with findManifest or read them back with loadJob, which reports both parse errors and
 * broken validation rules. Messages are compared exactly, so they also show which rule answered.
 */
#include "package/job_manifest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "formats/json/record.hpp"
#include "formats/json/strict.hpp"
#include "testing/temp_folder.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// A digest in the accepted form, 64 lower-case hex digits; the "bad digest" case uses the same
// length in upper case and is refused.
const std::string kDigest(64, 'a');

// The encryption mode and the package names both follow isPrivate and have to agree: a ".tar.age"
// name in an unencrypted job is refused.
jobManifest validJob(bool isPrivate = false) {
  jobManifest job{.Schema = "custodex.job.v2",
                  .Format = "CUSTODEX",
                  .FormatVersion = 2,
                  .ArchiveID = "0123456789abcdef0123456789abcdef",
                  .CreatedAt = "2031-05-04T10:11:12+02:00",
                  .Encryption = isPrivate ? "age-scrypt" : "none",
                  .OriginalFileCount = 3,
                  .SourceBytes = 5000,
                  .PackageCount = 2,
                  .Integrity = "verified"};
  // The last number of each package is its disc, so package 1 lies on disc 1 and package 2 on disc
  // 2. Two entries match the PackageCount of 2, and 1024 bytes is the smallest size accepted, as
  // 1023 is refused below.
  job.Packages = {{1, packageFileName(1, isPrivate), 4096, kDigest, 1},
                  {2, packageFileName(2, isPrivate), 1024, kDigest, 2}};
  job.Discs = {{1, "disk01", "dvd", 4'700'000'000, 100'000'000, "prepared"},
               {2, "disk02", "dvd", 4'700'000'000, 100'000'000, "prepared"}};
  return job;
}

// Package numbers are padded to nine digits and disc numbers to two; 123456789 fills its field
// with no padding.
TEST(JobManifest, NamesOfPackagesAndDiscs) {
  EXPECT_EQ(packageFileName(1, false), "archive-000000001.tar");
  EXPECT_EQ(packageFileName(123456789, true), "archive-123456789.tar.age");
  EXPECT_EQ(discLabel(1), "disk01");
  EXPECT_EQ(discLabel(64), "disk64");
}

TEST(JobManifest, ValidateRefusesEachBrokenRule) {
  struct Case {
    const char* what;
    std::function<void(jobManifest&)> change;
    std::string error;  // empty: accepted
  };
  const std::string kUnsupported = "Nepodporovaný alebo chybný manifest zákazky";
  const std::string kCounts = "Neplatné počty alebo identifikácia zákazky";
  const std::string kDiscs = "Neplatné priradenie diskov";
  // Swapping the packages puts index 2 in the first place, and the message names package 1: it
  // counts by position, not by the stored index.
  const Case cases[] = {
      {"valid", [](jobManifest&) {}, ""},
      {"private", [](jobManifest& j) { j = validJob(true); }, ""},
      {"archive name", [](jobManifest& j) { j.ArchiveName = "Účtovníctvo"; }, ""},
      {"zero capacity and reserve",
       [](jobManifest& j) {
         // Only the capacity changes, so the reserve stays at 100'000'000. The job is still
         // accepted, although a reserve equal to a non-zero capacity is refused.
         for (auto& d : j.Discs) d.CapacityBytes = 0;
       },
       ""},
      {"folder medium",
       [](jobManifest& j) {
         // Every disc is changed, because one job must keep to one kind of medium.
         for (auto& d : j.Discs) d.Medium = "folder";
       },
       ""},
      {"zulu time", [](jobManifest& j) { j.CreatedAt = "2031-05-04T08:11:12Z"; }, ""},
      {"format version 1", [](jobManifest& j) { j.FormatVersion = 1; }, kUnsupported},
      {"other schema", [](jobManifest& j) { j.Schema = "other.job.v2"; }, kUnsupported},
      {"other format", [](jobManifest& j) { j.Format = "custodex"; }, kUnsupported},
      {"upper-case id", [](jobManifest& j) { j.ArchiveID = "0123456789ABCDEF0123456789ABCDEF"; }, kUnsupported},
      {"encryption", [](jobManifest& j) { j.Encryption = "aes"; }, "Neznámy režim šifrovania"},
      {"time without offset", [](jobManifest& j) { j.CreatedAt = "2031-05-04T10:11:12"; }, "Neplatný dátum manifestu"},
      {"name with newline", [](jobManifest& j) { j.ArchiveName = "a\nb"; }, kCounts},
      {"negative files", [](jobManifest& j) { j.OriginalFileCount = -1; }, kCounts},
      {"negative bytes", [](jobManifest& j) { j.SourceBytes = -1; }, kCounts},
      {"count differs", [](jobManifest& j) { j.PackageCount = 3; }, kCounts},
      {"no discs", [](jobManifest& j) { j.Discs.clear(); }, kCounts},
      {"65 discs",
       [](jobManifest& j) {
         j.Discs.clear();
         // Labels and indexes stay correct and the packages still point at discs 1 and 2, so the
         // number of discs is what gets refused.
         for (int i = 1; i <= 65; ++i) j.Discs.push_back({i, discLabel(i), "dvd", 0, 0, "prepared"});
       },
       kCounts},
      {"8193 packages",
       [](jobManifest& j) {
         j.Packages.clear();
         for (int i = 1; i <= 8193; ++i) j.Packages.push_back({i, packageFileName(i, false), 1024, kDigest, 1});
         // The count is kept equal to the list. Otherwise the case would repeat "count differs",
         // which gives the same message, and would not test the limit.
         j.PackageCount = 8193;
       },
       kCounts},
      {"integrity", [](jobManifest& j) { j.Integrity = "partial"; }, "Zákazka nemá dokončené overenie integrity"},
      {"mixed media", [](jobManifest& j) { j.Discs[1].Medium = "bd25"; },
       "Jedna zákazka musí používať jeden druh média"},
      {"unknown medium",
       [](jobManifest& j) {
         // Both discs get the same unknown medium; changing one alone would also break the rule
         // against mixed media, which has its own message.
         for (auto& d : j.Discs) d.Medium = "cd";
       },
       "Neznámy druh média v manifeste"},
      {"label disk1", [](jobManifest& j) { j.Discs[0].Label = "disk1"; }, kDiscs},
      {"disc index", [](jobManifest& j) { j.Discs[1].Index = 3; }, kDiscs},
      {"state", [](jobManifest& j) { j.Discs[0].State = "burned"; }, kDiscs},
      {"reserve equals capacity", [](jobManifest& j) { j.Discs[0].ReserveBytes = j.Discs[0].CapacityBytes; }, kDiscs},
      {"negative reserve", [](jobManifest& j) { j.Discs[0].ReserveBytes = -1; }, kDiscs},
      {"private name in standard", [](jobManifest& j) { j.Packages[0].Name = packageFileName(1, true); },
       "Chybný záznam balíka 1"},
      {"1023 bytes", [](jobManifest& j) { j.Packages[0].SizeBytes = 1023; }, "Chybný záznam balíka 1"},
      {"over 4 GB", [](jobManifest& j) { j.Packages[1].SizeBytes = 4'000'000'001; }, "Chybný záznam balíka 2"},
      {"on disc 3 of 2", [](jobManifest& j) { j.Packages[1].Disc = 3; }, "Chybný záznam balíka 2"},
      {"unassigned disc", [](jobManifest& j) { j.Packages[0].Disc = 0; }, "Chybný záznam balíka 1"},
      {"bad digest", [](jobManifest& j) { j.Packages[1].Sha256 = std::string(64, 'A'); }, "Chybný záznam balíka 2"},
      {"index order", [](jobManifest& j) { std::swap(j.Packages[0], j.Packages[1]); }, "Chybný záznam balíka 1"},
  };
  for (const Case& c : cases) {
    // Each case starts from a new job, so no change carries over into the next one.
    jobManifest job = validJob();
    c.change(job);
    const Result<> r = validateJob(job);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
  }
}

class TempFolder {
 public:
  TempFolder() : path_(testing::makeTempFolder("custodex-job-")) {}
  // Runs also when a failed ASSERT leaves the test early, so the folder does not outlive the test.
  ~TempFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The stream is a temporary that closes at the end of the statement, so the text is written out
// before a test reads it. Opening truncates, so a second call replaces an earlier manifest.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(JobManifest, FindManifestFromWhereverTheUserPoints) {
  TempFolder tmp;
  const fs::path disc = tmp.path() / "disk01";
  fs::create_directories(disc / "ARCHIV");
  // "{}" would not pass validation; finding a manifest does not depend on what it says.
  writeFile(disc / "manifest.json", "{}");
  writeFile(disc / "ARCHIV" / "archive-000000001.tar", "x");
  writeFile(disc / "README.txt", "x");
  fs::create_directories(tmp.path() / "empty" / "inner");

  const fs::path want = disc / "manifest.json";
  // The manifest is found from its own folder, from a folder below it, from files in either, and
  // from a path with a trailing slash.
  for (const fs::path& location : {disc, disc / "ARCHIV", disc / "ARCHIV" / "archive-000000001.tar",
                                   disc / "README.txt", disc / "manifest.json", disc / "ARCHIV" / ""}) {
    const auto found = findManifest(location);
    ASSERT_TRUE(found.has_value()) << location << ": " << found.error().message();
    // Both sides are resolved, so a different spelling of the same path still matches.
    EXPECT_EQ(fs::canonical(*found), fs::canonical(want)) << location;
  }

  const auto missing = findManifest(tmp.path() / "empty" / "inner");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "V tomto umiestnení chýba manifest.json");
  // A location that does not exist gives a not-found error, distinct from an existing folder
  // without a manifest.
  EXPECT_TRUE(isNotExist(findManifest(tmp.path() / "nothing").error()));
}

TEST(JobManifest, LoadRoundTripsAndValidates) {
  TempFolder tmp;
  const jobManifest job = validJob(true);
  writeFile(tmp.path() / "manifest.json", indentedJSON(job));
  const auto loaded = loadJob(tmp.path());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->Manifest, job);
  EXPECT_EQ(loaded->Folder, tmp.path());

  // Readers accept archive_name, which the creation job leaves out.
  jobManifest named = job;
  // An empty name is left out of the JSON entirely rather than written as an empty string.
  named.ArchiveName = "Rodinné fotky";
  const std::string text = indentedJSON(named);
  EXPECT_NE(text.find("\"archive_name\": \"Rodinné fotky\""), std::string::npos);
  EXPECT_EQ(indentedJSON(job).find("archive_name"), std::string::npos);

  jobManifest broken = job;
  // The text is still well-formed JSON with every field present, so the refusal comes from
  // validation and not from parsing.
  broken.Integrity = "unverified";
  writeFile(tmp.path() / "manifest.json", indentedJSON(broken));
  EXPECT_EQ(loadJob(tmp.path()).error().message(), "Zákazka nemá dokončené overenie integrity");

  // A complete, valid job followed by a second JSON value is refused rather than read up to the
  // end of the first.
  writeFile(tmp.path() / "manifest.json", indentedJSON(job) + "{}");
  EXPECT_EQ(loadJob(tmp.path()).error().message(), "Nadbytočné údaje za JSON");
}

}  // namespace
}  // namespace custodex
