/*
 * Tests the step from a job manifest to the small JSON result meant for the web, along with the
 * size-limited save and the volume text. The creationWebResult tests build a manifest with
 * assignedManifest, pass it on with a number of disc sets, and compare the returned record, its
 * written text or the error message. The saving test gets records of an exact byte length from
 * noteOfLength. An empty error text stands for success throughout, and the tests share nothing but
 * the constant texts.
 */
#include "media/web_export.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "media/preparation_testkit.hpp"
#include "media/verified_write.hpp"
#include "testing/digest.hpp"

namespace custodex {
namespace {

using namespace preparationtest;

// Also the expected answer for no sets and for 21 sets of one disc, so this text does not prove
// that the product of sets and discs went above 64.
const std::string kTooManyMedia =
    "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
    "dohodnite s NORVEX, s.r.o.";
const std::string kContract = "Objem alebo počet súborov prekračuje kontrakt webu";

// A job with packages of the given sizes on the given discs (one "bd25" disc record per disc).
jobManifest assignedManifest(bool isPrivate, const std::vector<std::pair<std::int64_t, std::int64_t>>& sizeAndDisc) {
  jobManifest manifest = unassignedManifest(isPrivate);
  manifest.CreatedAt = "2026-03-01T09:30:00+01:00";
  std::int64_t discs = 0;
  for (const auto& [size, disc] : sizeAndDisc) {
    // Taken before the package is appended, so numbering starts at 1. The digest is made from this
    // number's decimal text, which gives the packages different digests and lets a test tell which
    // one was exported.
    const auto index = static_cast<std::int64_t>(manifest.Packages.size()) + 1;
    manifest.Packages.push_back(
        {index, packageFileName(index, isPrivate), size, shaBytes(asBytes(std::to_string(index))), disc});
    discs = std::max(discs, disc);
  }
  // Makes a record for every number up to the highest disc used, even one that holds no package:
  // discs 1 and 3 alone would still give three records.
  for (std::int64_t i = 1; i <= discs; ++i)
    manifest.Discs.push_back({i, discLabel(i), "bd25", 25'000'000'000, 250'000'000, "prepared"});
  manifest.PackageCount = static_cast<std::int64_t>(manifest.Packages.size());
  // Differs from the package counts used in these tests, so a result that counted packages instead
  // of source files would show.
  manifest.OriginalFileCount = 4'321;
  return manifest;
}

// The digest of manifest.json as the preparation writes it, taken from the file's bytes.
std::string manifestFileDigest(const jobManifest& manifest) {
  // Saving and reading back makes the digest cover the exact bytes on disk, indentation included,
  // so the expected value does not come from the code under test.
  const tempDir tmp = referencetest::scratch();
  mustHave(saveJSON(tmp.path() / "manifest.json", manifest), "manifest.json");
  return testing::digestOf(readFile(tmp.path() / "manifest.json"));
}

// Crosses the mode with one or three packages. Encrypted jobs count output packages, plain ones
// count source files. A single package is identified by its own digest and several plain ones by
// the manifest's; several encrypted packages have neither, so they carry an empty value and count
// as not verified.
TEST(CreationWebResult, CountsAndIdentifiesTheArchiveByMode) {
  struct Case {
    const char* what;
    bool isPrivate;
    int packages;
    std::int64_t fileCount;
    std::string scope;
    std::string meaning;
    bool manifestDigest, packageDigest;  // which digest "value" holds; neither: empty
    std::string status;
    bool checked;
  };
  const Case cases[] = {
      {"one encrypted package", true, 1, 1, "encrypted_output_files", "encrypted_archive", false, true, "verified",
       true},
      {"three encrypted packages", true, 3, 3, "encrypted_output_files", "encrypted_archive", false, false,
       "not_verified", false},
      {"one plain package", false, 1, 4'321, "source_files", "archive_file", false, true, "verified", true},
      {"three plain packages", false, 3, 4'321, "source_files", "manifest", true, false, "verified", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::int64_t, std::int64_t>> packages;
    // The packages all lie on disc 1, so the package count changes between cases while the number
    // of media does not.
    for (int i = 0; i < c.packages; ++i) packages.push_back({1'000'000 + i, 1});
    const jobManifest manifest = assignedManifest(c.isPrivate, packages);
    const webArchiveResult result = mustHave(creationWebResult(1, manifest), c.what);
    const webArchiveData& data = result.Archive;
    EXPECT_EQ(result.Schema, "custodex.archive-result.v1");
    EXPECT_EQ(data.CreatedAt, "2026-03-01T09:30:00+01:00");
    EXPECT_EQ(data.FileCount, c.fileCount);
    EXPECT_EQ(data.CountScope, c.scope);
    EXPECT_EQ(data.Encrypted, c.isPrivate);
    EXPECT_EQ(data.Sha256.Meaning, c.meaning);
    const std::string value = c.manifestDigest  ? manifestFileDigest(manifest)
                              : c.packageDigest ? manifest.Packages.front().Sha256
                                                : std::string();
    EXPECT_EQ(data.Sha256.Value, value);
    EXPECT_EQ(data.Integrity.Status, c.status);
    // A verified result takes the manifest's creation time as its check time. Comparing optionals
    // keeps a missing time distinct from an empty text.
    EXPECT_EQ(data.Integrity.CheckedAt,
              c.checked ? std::optional<std::string>(manifest.CreatedAt) : std::optional<std::string>());
  }
}

// Sizes are decimal texts, the unchecked time is null, members stand in their order.
TEST(CreationWebResult, WrittenForm) {
  // The last two packages share disc 3, so its data is 600000000 + 100000000 = 700000000 bytes and
  // the archive's total is 4700000000.
  const jobManifest manifest =
      assignedManifest(true, {{2'000'000'000, 1}, {2'000'000'000, 2}, {600'000'000, 3}, {100'000'000, 3}});
  // Comparing the whole text also pins indentation, the final newline and which members stay JSON
  // numbers, such as file_count and the disc numbers.
  const std::string text = indentedJSON(mustHave(creationWebResult(1, manifest), "export"));
  EXPECT_EQ(text,
            "{\n"
            "  \"schema\": \"custodex.archive-result.v1\",\n"
            "  \"archive\": {\n"
            "    \"created_at\": \"2026-03-01T09:30:00+01:00\",\n"
            "    \"size_bytes\": \"4700000000\",\n"
            "    \"file_count\": 4,\n"
            "    \"count_scope\": \"encrypted_output_files\",\n"
            "    \"encrypted\": true,\n"
            "    \"sha256\": {\n"
            "      \"value\": \"\",\n"
            "      \"meaning\": \"encrypted_archive\"\n"
            "    },\n"
            "    \"integrity\": {\n"
            "      \"status\": \"not_verified\",\n"
            "      \"checked_at\": null\n"
            "    }\n"
            "  },\n"
            "  \"discs\": [\n"
            "    {\n"
            "      \"number\": 1,\n"
            "      \"set\": 1,\n"
            "      \"part\": 1,\n"
            "      \"parts\": 3,\n"
            "      \"data_bytes\": \"2000000000\"\n"
            "    },\n"
            "    {\n"
            "      \"number\": 2,\n"
            "      \"set\": 1,\n"
            "      \"part\": 2,\n"
            "      \"parts\": 3,\n"
            "      \"data_bytes\": \"2000000000\"\n"
            "    },\n"
            "    {\n"
            "      \"number\": 3,\n"
            "      \"set\": 1,\n"
            "      \"part\": 3,\n"
            "      \"parts\": 3,\n"
            "      \"data_bytes\": \"700000000\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// Number runs on across sets while Part starts again: with three discs, part 1 of set 2 is medium
// 3 + 1 = 4. Disc 1 holds 3000 + 4000 = 7000 bytes in both sets.
TEST(CreationWebResult, EveryMediumOfEverySetNumberedInOrder) {
  const jobManifest manifest = assignedManifest(false, {{3'000, 1}, {4'000, 1}, {5'000, 2}, {6'000, 3}, {7'000, 3}});
  const webArchiveResult result = mustHave(creationWebResult(2, manifest), "export");
  using row = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::string>;
  std::vector<row> rows;
  for (const webArchiveDisc& d : result.Discs) rows.emplace_back(d.Number, d.Set, d.Part, d.Parts, d.DataBytes);
  EXPECT_EQ(rows, (std::vector<row>{{1, 1, 1, 3, "7000"},
                                    {2, 1, 2, 3, "5000"},
                                    {3, 1, 3, 3, "13000"},
                                    {4, 2, 1, 3, "7000"},
                                    {5, 2, 2, 3, "5000"},
                                    {6, 2, 3, 3, "13000"}}));
  // The archive size counts the packages once, 3000 + 4000 + 5000 + 6000 + 7000 = 25000, however
  // many sets are made.
  EXPECT_EQ(result.Archive.SizeBytes, "25000");
}

// Two limits on media apply together: 20 sets pass and 21 do not, and sets times discs may reach
// 64. So 16 x 4 = 64 is accepted, 17 x 4 = 68 is refused, and 21 x 1 is refused although it is far
// below 64.
TEST(CreationWebResult, RefusesWhatTheAdministrationCannotTake) {
  struct Case {
    const char* what;
    int sets;
    int discs;
    std::function<void(jobManifest&)> change;
    std::string error;  // empty: accepted
  };
  const auto none = [](jobManifest&) {};
  const Case cases[] = {
      {"no set", 0, 1, none, kTooManyMedia},
      {"21 sets", 21, 1, none, kTooManyMedia},
      {"20 sets", 20, 1, none, ""},
      {"16 sets of 4 discs", 16, 4, none, ""},
      {"17 sets of 4 discs", 17, 4, none, kTooManyMedia},
      {"file count at the limit", 1, 1, [](jobManifest& m) { m.OriginalFileCount = 999'999'999; }, ""},
      {"file count above the limit", 1, 1, [](jobManifest& m) { m.OriginalFileCount = 1'000'000'000; }, kContract},
      {"a disc without packages", 1, 2,
       [](jobManifest& m) {
         // Moves both packages to disc 1 while the record of disc 2 remains, which leaves a medium
         // with nothing on it.
         for (packageInfo& p : m.Packages) p.Disc = 1;
       },
       "Prázdna časť média"},
      {"a manifest the job refuses", 1, 1, [](jobManifest& m) { m.Encryption = "aes"; }, "Neznámy režim šifrovania"},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::int64_t, std::int64_t>> packages;
    for (int disc = 1; disc <= c.discs; ++disc) packages.push_back({10'000, disc});
    jobManifest manifest = assignedManifest(false, packages);
    // Runs after the manifest is complete, so a case breaks exactly one thing in an otherwise
    // consistent job.
    c.change(manifest);
    EXPECT_EQ(failure(creationWebResult(c.sets, manifest)), c.error) << c.what;
  }
}

struct noteRecord {
  std::string Text;
  static constexpr auto jsonMembers() { return std::tuple(json::required("text", &noteRecord::Text)); }
};

// A record whose indented form has exactly `bytes` bytes.
noteRecord noteOfLength(std::size_t bytes) {
  // The empty record gives the size of everything around the text. An 'x' needs no JSON escape and
  // adds one byte, so the rest is filled exactly. The wanted size must not be below the frame, or
  // the unsigned subtraction wraps.
  const std::size_t frame = indentedJSON(noteRecord{}).size();
  return noteRecord{std::string(bytes - frame, 'x')};
}

TEST(SaveLimitedJSON, WritesUpToTheLimitAndNeverShortens) {
  const tempDir tmp = referencetest::scratch();
  const fs::path fits = tmp.path() / "fits.json";
  const noteRecord atLimit = noteOfLength(65'536);
  // The limit is inclusive: 65536 bytes pass here and 65537 are refused below.
  ASSERT_EQ(failure(saveLimitedJSON(fits, atLimit, 65'536)), "");
  EXPECT_EQ(readFile(fits), indentedJSON(atLimit));
  EXPECT_EQ(fs::file_size(testing::diskPath(fits)), 65'536u);
  if (testing::kPermissionBits) {
    EXPECT_EQ(modeOf(fits), 0600u);
  }

  const fs::path over = tmp.path() / "over.json";
  EXPECT_EQ(failure(saveLimitedJSON(over, noteOfLength(65'537), 65'536)),
            "Protokol má 65537 bajtov a prekračuje webový limit 65536 bajtov. Údaje sa nesmú orezať; kontaktujte "
            "NORVEX s.r.o.");
  // A refused record must leave nothing behind, not even a shortened file.
  EXPECT_FALSE(fs::exists(testing::diskPath(over)));

  // An existing file is left as it was.
  const Result<> again = saveLimitedJSON(fits, noteOfLength(100), 65'536);
  // Has to stop the test here, because the next line reads the error, which exists only when there
  // is no value.
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(isExist(again.error())) << again.error().message();
  EXPECT_EQ(readFile(fits), indentedJSON(atLimit));
}

// The unit is 10000000 bytes and any remainder counts as a full one: 25000000001 bytes make 2501
// hundredths, "25,01 GB", while an exact multiple stays as it is. Rounding may carry, as 999999999
// gives 100 hundredths, "1,00 GB". The comma is the decimal sign and thousands are not grouped.
TEST(DecimalVolume, HundredthsOfAGigabyteRoundedUp) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {4'700'000'000, "4,70 GB"},
      {25'000'000'001, "25,01 GB"},
      {1, "0,01 GB"},
      {0, "0,00 GB"},
      {10'000'000, "0,01 GB"},
      {10'000'001, "0,02 GB"},
      {999'999'999, "1,00 GB"},
      {100'000'000'000, "100,00 GB"},
      {1'234'567'890'123, "1234,57 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decimalVolume(bytes), text) << bytes;
}

}  // namespace
}  // namespace custodex
