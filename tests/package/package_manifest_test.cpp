#include "package/package_manifest.hpp"

#include <gtest/gtest.h>

#include "formats/json/strict.hpp"

namespace custodex {
namespace {

constexpr const char* kArchiveID = "00112233445566778899aabbccddeeff";
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');

packageManifest emptyManifest(bool isPrivate) {
  return {.Schema = std::string(kPackageSchema),
          .FormatVersion = kPackageFormatVersion,
          .ArchiveID = kArchiveID,
          .PackageIndex = 1,
          .PackageCount = 1,
          .Encryption = std::string(encryptionName(isPrivate))};
}

contentEntry fileEntry() {
  return {.Kind = std::string(kEntryFile),
          .StoredPath = "a.txt",
          .Path = "a.txt",
          .SizeBytes = 5,
          .Sha256 = std::string(kPlaceholderDigest)};
}

contentEntry chunkEntry(std::int64_t part, std::int64_t offset) {
  return {.Kind = std::string(kEntryChunk),
          .StoredPath = ".custodex/chunks/0000000000000003/00000000" + std::to_string(part) + ".part",
          .Path = "Foto/video.mp4",
          .SizeBytes = 1000,
          .Sha256 = kDigestA,
          .FileID = "0000000000000003",
          .Offset = offset,
          .Part = part,
          .Parts = 2,
          .FileSize = 2000,
          .FileSha256 = kDigestB};
}

// Planning estimates package sizes from these lengths, so they must be exactly what is written.
TEST(PackageManifest, WorkedExampleLengths) {
  const std::string element = compactJSON(fileEntry());
  EXPECT_EQ(element, R"({"kind":"file","stored_path":"a.txt","path":"a.txt","size_bytes":5,"sha256":")" +
                         std::string(kPlaceholderDigest) + "\"}");
  EXPECT_EQ(element.size(), 143u);

  const std::string standard = compactJSON(emptyManifest(false));
  EXPECT_EQ(standard, R"({"schema":"custodex.package.v2","format_version":2,"archive_id":")" + std::string(kArchiveID) +
                          R"(","package_index":1,"package_count":1,"encryption":"none","entries":[]})");
  EXPECT_EQ(standard.size(), 168u);
  EXPECT_EQ(compactJSON(emptyManifest(true)).size(), 174u);

  // Each element adds its own length and one comma.
  packageManifest one = emptyManifest(false);
  one.Entries.push_back(fileEntry());
  EXPECT_EQ(compactJSON(one).size(), 168u + 143u);
  one.Entries.push_back(fileEntry());
  EXPECT_EQ(compactJSON(one).size(), 168u + 2 * 143u + 1u);
}

TEST(PackageManifest, EntriesLeaveOutZeroMembersInDeclarationOrder) {
  const contentEntry folder{.Kind = std::string(kEntryDirectory), .StoredPath = "Foto", .Path = "Foto"};
  EXPECT_EQ(compactJSON(folder), R"({"kind":"directory","stored_path":"Foto","path":"Foto","size_bytes":0})");
  EXPECT_EQ(
      compactJSON(chunkEntry(1, 0)),
      R"({"kind":"chunk","stored_path":".custodex/chunks/0000000000000003/000000001.part","path":"Foto/video.mp4",)"
      R"("size_bytes":1000,"sha256":")" +
          kDigestA + R"(","file_id":"0000000000000003","part":1,"parts":2,"file_size":2000,"file_sha256":")" +
          kDigestB + "\"}");
  EXPECT_NE(compactJSON(chunkEntry(2, 1000)).find(R"("file_id":"0000000000000003","offset":1000,"part":2,)"),
            std::string::npos);
}

TEST(PackageManifest, RoundTripsInBothForms) {
  packageManifest manifest = emptyManifest(true);
  manifest.PackageIndex = 12;
  manifest.PackageCount = 999999999;
  manifest.Entries = {fileEntry(),
                      {.Kind = std::string(kEntryDirectory), .StoredPath = "Účty 2031", .Path = "Účty 2031"},
                      {.Kind = std::string(kEntryFile),
                       .StoredPath = "a&b <c>.txt",
                       .Path = "a&b <c>.txt",
                       .SizeBytes = 4'000'000'000,
                       .Sha256 = kDigestB},
                      chunkEntry(2, 1000)};
  for (const std::string& written : {compactJSON(manifest), indentedJSON(manifest)}) {
    // As the package reader gets it: the bytes of the TAR entry.
    const Bytes bytes(written.begin(), written.end());
    packageManifest back;
    ASSERT_TRUE(jsonStrict(ByteView(bytes), back)) << written;
    EXPECT_EQ(back, manifest);
  }
}

TEST(PackageManifest, StrictReadingRefusals) {
  const std::string entry = compactJSON(fileEntry());
  const std::string head = R"({"schema":"custodex.package.v2","format_version":2,"archive_id":")" +
                           std::string(kArchiveID) + R"(","package_index":1,"package_count":1,"encryption":"none",)";
  const auto withEntries = [&](const std::string& entries) { return head + "\"entries\":" + entries + "}"; };
  const auto withEntry = [&](const std::string& element) { return withEntries("[" + element + "]"); };
  struct Case {
    const char* what;
    std::string data;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"one file", withEntry(entry), nullptr},
      {"no entries", withEntries("[]"), nullptr},
      {"same keys in two entries", withEntries("[" + entry + "," + entry + "]"), nullptr},
      {"white space after the record", withEntries("[]") + "\n  ", nullptr},
      {"folder without digest", withEntry(R"({"kind":"directory","stored_path":"F","path":"F","size_bytes":0})"),
       nullptr},

      {"entries null", withEntries("null"), "Metadáta obsahujú null"},
      {"entry null", withEntries("[null]"), "Metadáta obsahujú null"},
      {"optional digest null",
       withEntry(R"({"kind":"file","stored_path":"a","path":"a","size_bytes":0,"sha256":null})"),
       "Metadáta obsahujú null"},
      {"entries missing", head.substr(0, head.size() - 1) + "}", "Chýbajúce pole metadát \"entries\""},
      {"schema missing", "{" + head.substr(head.find("\"format_version\"")) + "\"entries\":[]}",
       "Chýbajúce pole metadát \"schema\""},
      {"key in other letter case", withEntry(R"({"Kind":"file","stored_path":"a","path":"a","size_bytes":0})"),
       "Chýbajúce pole metadát \"kind\""},
      {"unknown member of an entry",
       withEntry(R"({"kind":"file","stored_path":"a","path":"a","size_bytes":0,"mode":384})"),
       "Neznáme pole metadát \"mode\""},
      {"unknown member of the record", head + R"("entries":[],"signature":"x"})", "Neznáme pole metadát \"signature\""},
      {"duplicate key in an entry",
       withEntry(R"({"kind":"file","stored_path":"a","path":"a","path":"a","size_bytes":0})"), "duplicitný kľúč JSON"},
      {"empty list at depth 16 in an unknown member",
       head + R"("entries":[],"x":)" + std::string(16, '[') + std::string(16, ']') + "}", "Neznáme pole metadát \"x\""},
      {"deep value in an unknown member",
       head + R"("entries":[],"x":)" + std::string(16, '[') + "1" + std::string(16, ']') + "}", "príliš vnorený JSON"},
      {"size as text", withEntry(R"({"kind":"file","stored_path":"a","path":"a","size_bytes":"5"})"),
       "Nesprávny typ poľa metadát \"entries[0].size_bytes\": očakáva sa celé číslo"},
      {"size as a fraction", withEntry(R"({"kind":"file","stored_path":"a","path":"a","size_bytes":5.0})"),
       "Pole metadát \"entries[0].size_bytes\" nie je celé číslo"},
      {"index beyond 64 bits",
       withEntries("[]").replace(head.find("\"package_index\":1") + 16, 1, "9223372036854775808"),
       "Pole metadát \"package_index\" je mimo rozsahu celého čísla"},
      {"path not UTF-8",
       withEntry(R"({"kind":"file","stored_path":"a","path":")"
                 "\xe9"
                 R"(","size_bytes":0})"),
       "Metadáta nie sú platné UTF-8"},
      {"second record after the first", withEntries("[]") + withEntries("[]"), "Nadbytočné údaje za JSON"},
      {"truncated", withEntry(entry).substr(0, 200), "Neočakávaný koniec údajov JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    packageManifest manifest;
    const Result<> result = jsonStrict(c.data, manifest);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << result.error().message() << "\n" << c.data;
    } else {
      ASSERT_FALSE(result) << c.data;
      EXPECT_EQ(result.error().message(), c.error) << c.data;
    }
  }
}

}  // namespace
}  // namespace custodex
