#include "package/planning.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "formats/json/record.hpp"
#include "formats/tar/header_cost.hpp"
#include "names/source_scan.hpp"
#include "package/options.hpp"
#include "package/package_writer.hpp"
#include "package/planned_entries.hpp"
#include "package/planning_cost.hpp"
#include "package/split_hash.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "testing/files.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMinimum = kMinimumPackageLimit;  // 16,384
const std::string kInvalidLimit = "Neplatný limit balíka";
const std::string kFolderTooLong = "Názov priečinka sa nezmestí do balíka";
const std::string kEntryTooLong = "Metadáta položky sa nezmestia do balíka";
const std::string kPlaceholder(kPlaceholderDigest);

template <class T>
std::string outcomeText(const Result<T>& r) {
  return r ? std::string("<success>") : r.error().message();
}

// Items made by hand, for selections no file system needs to hold.
sourceItem fileItem(std::string name, std::int64_t size) {
  sourceItem item;
  item.name = std::move(name);
  item.info.Type = fileType::regular;
  item.info.Size = size;
  item.info.ModifiedSeconds = 1'700'000'000;
  return item;
}

sourceItem folderItem(std::string name) {
  sourceItem item = fileItem(std::move(name), 0);
  item.info.Type = fileType::directory;
  return item;
}

sourcePlan planOf(std::vector<sourceItem> items) {
  sourcePlan plan;
  plan.items = std::move(items);
  return plan;
}

// An archive path of `components` folder names of 249 "&" each: valid everywhere, and every "&"
// takes six bytes in a JSON text, so the name alone can outgrow a small package.
std::string ampersandPath(int components) {
  std::string path;
  for (int i = 0; i < components; ++i) path += (i == 0 ? "" : "/") + std::string(249, '&');
  return path;
}

// The stored names of every package, in order: the shape of a plan at a glance.
std::vector<std::vector<std::string>> layout(const std::vector<plannedPackage>& packages) {
  std::vector<std::vector<std::string>> out;
  for (const plannedPackage& p : packages) {
    auto& names = out.emplace_back();
    for (const plannedEntry& e : p.Entries) names.push_back(e.Content.StoredPath);
  }
  return out;
}

std::string chunkName(int fileID, int part) {
  return ".custodex/chunks/" + custodex::sprintf("%016x", fileID) + "/" + custodex::sprintf("%09d", part) + ".part";
}

// What every plan must satisfy, measured here with the TAR writer and the JSON encoder directly:
// the counts add up, no package is empty or over the limit (a single package is judged by its exact
// size), and the entries follow the source order.
void expectSound(const std::vector<plannedPackage>& packages, bool isPrivate, std::int64_t limit) {
  int lastSource = -1;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const plannedPackage& p = packages[i];
    std::int64_t tarBytes = 0;
    std::int64_t metadataBytes = 0;
    for (const plannedEntry& e : p.Entries) {
      const auto header = headerCost(e.Header);
      ASSERT_TRUE(header.has_value()) << header.error().message();
      tarBytes += *header + (e.Content.SizeBytes + 511) / 512 * 512;
      metadataBytes += static_cast<std::int64_t>(compactJSON(e.Content).size()) + 1;
      EXPECT_GE(e.Source, lastSource) << e.Content.StoredPath;
      lastSource = e.Source;
    }
    EXPECT_EQ(p.TarBytes, tarBytes) << "package " << i + 1;
    EXPECT_EQ(p.MetadataBytes, metadataBytes) << "package " << i + 1;
    EXPECT_LE(std::ssize(p.Entries), kMaxPackageEntries);
    if (packages.size() == 1) {
      EXPECT_LE(exactSingleSize(p, isPrivate), limit);
    } else {
      EXPECT_FALSE(p.Entries.empty()) << "package " << i + 1;
      EXPECT_LE(packageCost(countsOf(p), isPrivate), limit) << "package " << i + 1;
    }
  }
}

class PackagePlanning : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = tempDir::make({}, "custodex-planning-test-");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    scratch_ = std::move(*dir);
  }

  fs::path at(const std::string& relative) const { return scratch_.path() / pathFromText(relative); }

  // A file of `size` bytes; `sparse` leaves its blocks unallocated, for sizes no test should write.
  void file(const std::string& relative, std::int64_t size, bool sparse = false) {
    const fs::path path = testing::diskPath(at(relative));
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    if (!sparse) out << std::string(static_cast<std::size_t>(size), 'x');
    out.close();
    ASSERT_TRUE(out.good()) << relative;
    if (sparse) fs::resize_file(path, static_cast<std::uintmax_t>(size));
  }

  sourcePlan scan(const std::vector<std::string>& relative) {
    std::vector<std::string> sources;
    for (const std::string& r : relative) sources.push_back(at(r).string());
    auto plan = scanSources(Context(), sources, "");
    EXPECT_TRUE(plan.has_value()) << plan.error().message();
    return plan ? std::move(*plan) : sourcePlan{};
  }

  // Writes the packages as a creation does (split files hashed first) and returns the file sizes.
  std::vector<std::int64_t> writeAll(const sourcePlan& plan, std::vector<plannedPackage> packages, bool isPrivate,
                                     std::int64_t limit) {
    std::vector<std::int64_t> sizes;
    auto hashed = hashSplitSources(Context(), plan, packages);
    EXPECT_TRUE(hashed.has_value()) << hashed.error().message();
    creationOptions options{.Private = isPrivate, .Passphrase = isPrivate ? "heslo balíkov" : ""};
    const auto count = static_cast<std::int64_t>(packages.size());
    for (std::int64_t i = 1; i <= count; ++i) {
      const packageManifest record{.Schema = std::string(kPackageSchema),
                                   .FormatVersion = kPackageFormatVersion,
                                   .ArchiveID = "0123456789abcdef0123456789abcdef",
                                   .PackageIndex = i,
                                   .PackageCount = count,
                                   .Encryption = std::string(encryptionName(isPrivate))};
      const fs::path output = at("out-" + std::to_string(writes_++));
      auto info = writePackage(Context(), {.Plan = plan,
                                           .Package = packages[static_cast<std::size_t>(i - 1)],
                                           .Limit = limit,
                                           .Record = record,
                                           .Output = output,
                                           .Options = options});
      EXPECT_TRUE(info.has_value()) << info.error().message();
      sizes.push_back(static_cast<std::int64_t>(fs::file_size(output)));
    }
    return sizes;
  }

  // Whole seconds since 1970 of the entry's modification time (the files and folders are no links).
  std::int64_t modifiedSeconds(const std::string& relative) const {
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(testing::diskPath(at(relative))));
    return std::chrono::floor<std::chrono::seconds>(modified).time_since_epoch().count();
  }

 private:
  tempDir scratch_;
  int writes_ = 0;
};

TEST_F(PackagePlanning, WorkedExampleOfOneSmallFile) {
  file("a.txt", 5);
  const sourcePlan plan = scan({"a.txt"});
  ASSERT_EQ(plan.items.size(), 1u);

  for (const bool isPrivate : {false, true}) {
    SCOPED_TRACE(isPrivate ? "PRIVATE" : "STANDARD");
    auto packages = planPackages(Context(), plan, isPrivate, 0);
    ASSERT_TRUE(packages.has_value()) << packages.error().message();
    ASSERT_EQ(packages->size(), 1u);
    const plannedPackage& p = packages->front();
    EXPECT_EQ(p.TarBytes, 1'024);
    EXPECT_EQ(p.MetadataBytes, 144);
    EXPECT_EQ(exactSingleSize(p, isPrivate), isPrivate ? 3'254 : 3'072);
    EXPECT_EQ(packageBudget(countsOf(p)), 2'560);
    EXPECT_EQ(packageCost(countsOf(p), isPrivate), isPrivate ? 8'224 : 4'096);

    ASSERT_EQ(p.Entries.size(), 1u);
    const plannedEntry& e = p.Entries.front();
    EXPECT_EQ(
        e.Content,
        (contentEntry{.Kind = "file", .StoredPath = "a.txt", .Path = "a.txt", .SizeBytes = 5, .Sha256 = kPlaceholder}));
    EXPECT_EQ(e.Source, 0);
    EXPECT_EQ(e.Header.Name, "a.txt");
    EXPECT_EQ(e.Header.Size, 5);
    EXPECT_EQ(e.Header.Mode, 0600u);
    EXPECT_EQ(e.Header.Type, tarEntryType::regular);
    EXPECT_EQ(e.Header.ModTime, modifiedSeconds("a.txt"));

    // `with` gives the counts with the entry added and leaves the package as it was.
    const plannedPackage before = p;
    auto counts = with(p, e);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, (packageCounts{2'048, 288}));
    EXPECT_EQ(p.Entries.size(), before.Entries.size());
    EXPECT_EQ(countsOf(p), countsOf(before));
  }
}

TEST_F(PackagePlanning, FoldersAreStoredWithoutDataAndWithFolderMode) {
  file("Účty/2031/faktúra.pdf", 700);
  const sourcePlan plan = scan({"Účty"});
  auto packages = planPackages(Context(), plan, false, kMinimum);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  ASSERT_EQ(layout(*packages), (std::vector<std::vector<std::string>>{{"Účty", "Účty/2031", "Účty/2031/faktúra.pdf"}}));
  const plannedEntry& folder = packages->front().Entries[1];
  EXPECT_EQ(folder.Content,
            (contentEntry{.Kind = "directory", .StoredPath = "Účty/2031", .Path = "Účty/2031", .SizeBytes = 0}));
  EXPECT_EQ(folder.Source, 1);
  EXPECT_EQ(folder.Header.Type, tarEntryType::directory);
  EXPECT_EQ(folder.Header.Mode, 0700u);
  EXPECT_EQ(folder.Header.Size, 0);
  EXPECT_EQ(folder.Header.ModTime, modifiedSeconds("Účty/2031"));
  EXPECT_EQ(packages->front().Entries[2].Source, 2);
  expectSound(*packages, false, kMinimum);
}

TEST_F(PackagePlanning, LimitMustLieInTheAllowedRange) {
  const sourcePlan plan = planOf({fileItem("a.txt", 5)});
  struct Case {
    std::int64_t limit;
    bool accepted;
  };
  const Case cases[] = {{16'383, false},
                        {16'384, true},
                        {4'000'000'000, true},
                        {4'000'000'001, false},
                        {0, true},
                        {-1, false},
                        {std::numeric_limits<std::int64_t>::min(), false}};
  for (const Case& c : cases) {
    auto packages = planPackages(Context(), plan, false, c.limit);
    EXPECT_EQ(outcomeText(packages), c.accepted ? "<success>" : kInvalidLimit) << c.limit;
  }
}

// The exact size of a single package decides, not the general budget with its reserve: a selection
// whose exact size is the limit is one package, one byte less makes it two.
TEST_F(PackagePlanning, ExactSingleSizeDecidesOnePackage) {
  // 512 + 8,192 and 512 + 9,216 TAR bytes: with one record block and the trailer, exactly 20,480.
  file("pair/a.bin", 8'192);
  file("pair/b.bin", 9'216);
  const sourcePlan pair = scan({"pair/a.bin", "pair/b.bin"});
  // 512 + (4,000,000,000 - 2,560) TAR bytes: exactly the default limit.
  file("big.bin", 4'000'000'000 - 2'560, true);
  const sourcePlan big = scan({"big.bin"});

  struct Case {
    const char* what;
    const sourcePlan& plan;
    bool isPrivate;
    std::int64_t limit;
    std::size_t packages;
  };
  const Case cases[] = {
      {"two files, exact size is the limit", pair, false, 20'480, 1},
      {"two files, one byte less", pair, false, 20'479, 2},
      // 20,480 + the 150-byte age header, the nonce and one tag.
      {"two files encrypted, exact size is the limit", pair, true, 20'662, 1},
      {"two files encrypted, one byte less", pair, true, 20'661, 2},
      {"two files encrypted need more than plain", pair, true, 20'480, 2},
      {"limit 0 is the default limit", big, false, 0, 1},
      {"one byte below the default limit", big, false, 3'999'999'999, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto packages = planPackages(Context(), c.plan, c.isPrivate, c.limit);
    ASSERT_TRUE(packages.has_value()) << packages.error().message();
    ASSERT_EQ(packages->size(), c.packages);
    const std::int64_t limit = c.limit == 0 ? kDefaultPackageLimit : c.limit;
    expectSound(*packages, c.isPrivate, limit);
    if (c.packages == 1) {
      EXPECT_EQ(exactSingleSize(packages->front(), c.isPrivate), limit);
      EXPECT_GT(packageCost(countsOf(packages->front()), c.isPrivate), limit);
    }
  }

  auto whole = wholePackage(Context(), pair, true, 20'480);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  EXPECT_FALSE(whole->Fits);
  EXPECT_EQ(exactSingleSize(whole->Package, false), 20'480);
  EXPECT_EQ(exactSingleSize(whole->Package, true), 20'662);
}

TEST_F(PackagePlanning, PacksInSourceOrderWithoutFillingGaps) {
  file("sel/a", 6'000);
  file("sel/b", 9'000);
  file("sel/c", 1'000);
  const sourcePlan plan = scan({"sel"});
  auto packages = planPackages(Context(), plan, false, kMinimum);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  // "sel/c" would fit beside "sel/a" but comes after "sel/b", which did not.
  EXPECT_EQ(layout(*packages), (std::vector<std::vector<std::string>>{{"sel", "sel/a"}, {"sel/b", "sel/c"}}));
  expectSound(*packages, false, kMinimum);
}

// A file larger than the limit is cut into parts of one size g, each alone in its package; the
// file after it starts a new package however small it is, and an empty file is never cut.
TEST_F(PackagePlanning, SplitsLargeFilesIntoPartsOfTheLargestSize) {
  file("sel/big", 50'000);
  file("sel/empty", 0);
  file("sel/small", 10);
  const sourcePlan plan = scan({"sel"});
  const std::int64_t modified = modifiedSeconds("sel/big");

  struct Case {
    bool isPrivate;
    std::int64_t partSize;
    std::int64_t parts;
  };
  for (const Case& c : {Case{false, 12'800, 4}, Case{true, 8'192, 7}}) {
    SCOPED_TRACE(c.isPrivate ? "PRIVATE" : "STANDARD");
    auto packages = planPackages(Context(), plan, c.isPrivate, kMinimum);
    ASSERT_TRUE(packages.has_value()) << packages.error().message();
    ASSERT_EQ(std::ssize(*packages), 1 + c.parts + 1);
    expectSound(*packages, c.isPrivate, kMinimum);
    EXPECT_EQ(layout(*packages).front(), std::vector<std::string>{"sel"});
    EXPECT_EQ(layout(*packages).back(), (std::vector<std::string>{"sel/empty", "sel/small"}));
    EXPECT_EQ(packages->back().Entries.front().Content.Kind, "file");

    for (std::int64_t k = 1; k <= c.parts; ++k) {
      SCOPED_TRACE("part " + std::to_string(k));
      const plannedPackage& p = (*packages)[static_cast<std::size_t>(k)];
      ASSERT_EQ(p.Entries.size(), 1u);
      const plannedEntry& e = p.Entries.front();
      const std::int64_t offset = (k - 1) * c.partSize;
      const std::int64_t size = k < c.parts ? c.partSize : 50'000 - offset;
      const contentEntry want{.Kind = "chunk",
                              .StoredPath = chunkName(2, static_cast<int>(k)),
                              .Path = "sel/big",
                              .SizeBytes = size,
                              .Sha256 = kPlaceholder,
                              .FileID = "0000000000000002",
                              .Offset = offset,
                              .Part = k,
                              .Parts = c.parts,
                              .FileSize = 50'000,
                              .FileSha256 = kPlaceholder};
      EXPECT_EQ(e.Content, want);
      EXPECT_EQ(compactJSON(e.Content).find("\"offset\"") == std::string::npos, k == 1);
      EXPECT_EQ(e.Source, 1);
      EXPECT_EQ(e.Header.Name, want.StoredPath);
      EXPECT_EQ(e.Header.Size, size);
      EXPECT_EQ(e.Header.Mode, 0600u);
      EXPECT_EQ(e.Header.Type, tarEntryType::regular);
      EXPECT_EQ(e.Header.ModTime, modified);
    }

    // g is the largest size whose longest possible part still fits an empty package.
    const auto probeCost = [&](std::int64_t size) {
      const contentEntry probe{.Kind = "chunk",
                               .StoredPath = chunkName(2, 999'999'999),
                               .Path = "sel/big",
                               .SizeBytes = size,
                               .Sha256 = kPlaceholder,
                               .FileID = "0000000000000002",
                               .Offset = std::numeric_limits<std::int64_t>::max(),
                               .Part = 999'999'999,
                               .Parts = 999'999'999,
                               .FileSize = 50'000,
                               .FileSha256 = kPlaceholder};
      const auto counts = with(plannedPackage{}, makePlannedEntry(1, plan.items[1], probe));
      EXPECT_TRUE(counts.has_value());
      return counts ? packageCost(*counts, c.isPrivate) : 0;
    };
    EXPECT_LE(probeCost(c.partSize), kMinimum);
    EXPECT_GT(probeCost(c.partSize + 1), kMinimum);
  }
}

// Sizes beyond what a TAR header's size field holds (8,589,934,591) are normal for files that get
// cut: only the parts get headers.
TEST_F(PackagePlanning, SplitsFilesBeyondTheTarSizeField) {
  constexpr std::int64_t kSize = 10'737'418'240;  // 10 GiB, left sparse
  constexpr std::int64_t kPart = 3'999'996'416;
  file("video.mkv", kSize, true);
  const sourcePlan plan = scan({"video.mkv"});
  auto packages = planPackages(Context(), plan, false, 0);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  ASSERT_EQ(packages->size(), 3u);
  expectSound(*packages, false, kDefaultPackageLimit);
  const std::int64_t sizes[] = {kPart, kPart, kSize - 2 * kPart};
  for (std::size_t k = 0; k < 3; ++k) {
    const contentEntry& part = (*packages)[k].Entries.at(0).Content;
    EXPECT_EQ(part.SizeBytes, sizes[k]) << k;
    EXPECT_EQ(part.FileSize, kSize) << k;
    EXPECT_EQ(part.Parts, 3) << k;
  }
}

// A pax header (here for the non-ASCII name) keeps a file just below the limit from fitting whole,
// while its one part would fit with a plain header. Readers refuse a split file of one part, so it is
// cut in two.
TEST_F(PackagePlanning, FileThatFitsOnlyAsOnePartIsCutInTwo) {
  constexpr std::int64_t kSize = 3'999'996'000;
  file("a.txt", 5);
  file("účet.bin", kSize, true);
  const sourcePlan plan = scan({"a.txt", "účet.bin"});
  auto packages = planPackages(Context(), plan, false, 0);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  EXPECT_EQ(layout(*packages),
            (std::vector<std::vector<std::string>>{{"a.txt"}, {chunkName(2, 1)}, {chunkName(2, 2)}}));
  expectSound(*packages, false, kDefaultPackageLimit);
  for (std::size_t k = 1; k < packages->size(); ++k) {
    const contentEntry& part = (*packages)[k].Entries.at(0).Content;
    EXPECT_EQ(part.Parts, 2);
    EXPECT_EQ(part.SizeBytes, kSize / 2);
    EXPECT_EQ(part.Offset, static_cast<std::int64_t>(k - 1) * (kSize / 2));
  }
}

TEST_F(PackagePlanning, NamesTooLongForAnyPackage) {
  struct Case {
    const char* what;
    sourceItem item;
    std::string outcome;
  };
  const Case cases[] = {
      {"folder", folderItem(ampersandPath(5)), kFolderTooLong},
      // Parts name the file once, so a file too long by name may still be cut; an empty or
      // one-byte file cannot be cut into two parts.
      {"empty file", fileItem(ampersandPath(5), 0), kEntryTooLong},
      {"one-byte file", fileItem(ampersandPath(5), 1), kEntryTooLong},
      {"two-byte file", fileItem(ampersandPath(5), 2), "<success>"},
      {"large file", fileItem(ampersandPath(5), 100'000), "<success>"},
      // Even the part's element alone is too long.
      {"file with a longer name", fileItem(ampersandPath(10), 100'000), kEntryTooLong},
      {"shorter folder", folderItem(ampersandPath(2)), "<success>"},
      {"shorter empty file", fileItem(ampersandPath(2), 0), "<success>"},
  };
  for (const Case& c : cases) {
    for (const bool isPrivate : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (isPrivate ? ", PRIVATE" : ", STANDARD"));
      const sourcePlan plan = planOf({folderItem("first"), c.item});
      auto packages = planPackages(Context(), plan, isPrivate, kMinimum);
      EXPECT_EQ(outcomeText(packages), c.outcome);
      if (packages) expectSound(*packages, isPrivate, kMinimum);
    }
  }
}

// Nested folders that outgrow a small package: planning_linux_test.cpp (wine resolves no path
// longer than MAX_PATH).

TEST_F(PackagePlanning, TooManyParts) {
  const sourcePlan plan = planOf({fileItem("huge.img", std::numeric_limits<std::int64_t>::max() / 2)});
  EXPECT_EQ(outcomeText(planPackages(Context(), plan, false, kMinimum)), "Príliš veľa častí súboru");
}

// The writer's files have the sizes the plan promised: a single package exactly its exact size, and
// every package of a larger plan within the limit.
TEST_F(PackagePlanning, WrittenPackagesKeepThePlannedSizes) {
  file("pair/a.bin", 8'192);
  file("pair/b.bin", 9'216);
  file("sel/Účty 2031/big.bin", 50'000);
  file("sel/Účty 2031/empty", 0);
  file("sel/" + std::string(120, 'n') + "/" + std::string(120, 'n') + ".txt", 700);
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    bool isPrivate;
    std::int64_t limit;
    std::size_t packages;
  };
  const Case cases[] = {
      {"one package at its exact size", {"pair/a.bin", "pair/b.bin"}, false, 20'480, 1},
      {"one encrypted package at its exact size", {"pair/a.bin", "pair/b.bin"}, true, 20'662, 1},
      {"two encrypted packages", {"pair/a.bin", "pair/b.bin"}, true, 20'480, 2},
      {"folders, long names and a split file", {"sel"}, false, kMinimum, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sourcePlan plan = scan(c.sources);
    auto packages = planPackages(Context(), plan, c.isPrivate, c.limit);
    ASSERT_TRUE(packages.has_value()) << packages.error().message();
    ASSERT_EQ(packages->size(), c.packages);
    const std::int64_t exact = exactSingleSize(packages->front(), c.isPrivate);
    const std::vector<std::int64_t> sizes = writeAll(plan, *packages, c.isPrivate, c.limit);
    ASSERT_EQ(sizes.size(), c.packages);
    if (c.packages == 1) {
      EXPECT_EQ(sizes.front(), exact);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_LE(sizes[i], c.limit) << "package " << i + 1;
      if (c.packages > 1) {
        EXPECT_LE(sizes[i], packageCost(countsOf((*packages)[i]), c.isPrivate)) << "package " << i + 1;
      }
    }
  }
}

TEST_F(PackagePlanning, CancelledContextStopsPlanning) {
  file("sel/small", 10);
  file("sel/big", 40'000);
  const sourcePlan plan = scan({"sel"});
  Context cancelled;
  cancelled.cancel();
  for (const std::int64_t limit : {std::int64_t{0}, kMinimum}) {
    auto packages = planPackages(cancelled, plan, false, limit);
    ASSERT_FALSE(packages.has_value()) << limit;
    EXPECT_TRUE(is(packages.error(), errContextCanceled)) << packages.error().message();
  }
  auto whole = wholePackage(cancelled, plan, false, kMinimum);
  ASSERT_FALSE(whole.has_value());
  EXPECT_TRUE(is(whole.error(), errContextCanceled));
}

// One more entry than a package may hold. Folders named "d" keep the record of a million entries
// within its own limit, so only the count of entries can start the second package.
TEST_F(PackagePlanning, MillionEntriesStartANewPackage) {
  std::vector<sourceItem> items(static_cast<std::size_t>(kMaxPackageEntries) + 1, folderItem("d"));
  const sourcePlan plan = planOf(std::move(items));
  auto packages = planPackages(Context(), plan, false, 0);
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  ASSERT_EQ(packages->size(), 2u);
  EXPECT_EQ(std::ssize(packages->front().Entries), kMaxPackageEntries);
  EXPECT_LE(packages->front().MetadataBytes + kRecordReserve, kMaxPackageMetadata);
  ASSERT_EQ(packages->back().Entries.size(), 1u);
  EXPECT_EQ(packages->back().Entries.front().Source, kMaxPackageEntries);
}

}  // namespace
}  // namespace custodex
