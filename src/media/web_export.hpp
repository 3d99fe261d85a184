// vysledok-pripravy.json: a small summary of a prepared archive for the operator to import by hand
// into the web administration. It names no files and lists nothing of the customer's data: when the
// archive was made, how large it is, how many files it counts and in which sense, whether it is
// encrypted, one identifying digest and the data volume of every medium. The program sends it
// nowhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/result.hpp"
#include "formats/json/record.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

inline constexpr std::string_view kWebResultSchema = "custodex.archive-result.v1";
inline constexpr std::string_view kWebResultFileName = "vysledok-pripravy.json";
// The administration accepts no larger import.
inline constexpr std::int64_t kWebResultLimit = 65'536;

// The same words end a preparation that would need too many media, whether the preparation or the
// export notices it.
inline constexpr std::string_view kMediaLimitMessage =
    "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
    "dohodnite s NORVEX, s.r.o.";

struct webArchiveHash {
  std::string Value;
  std::string Meaning;

  bool operator==(const webArchiveHash&) const = default;
  static constexpr auto jsonMembers() {
    using H = webArchiveHash;
    return std::tuple(json::required("value", &H::Value), json::required("meaning", &H::Meaning));
  }
};

struct webArchiveIntegrity {
  std::string Status;
  std::optional<std::string> CheckedAt;  // null when the integrity was not verified

  bool operator==(const webArchiveIntegrity&) const = default;
  static constexpr auto jsonMembers() {
    using I = webArchiveIntegrity;
    return std::tuple(json::required("status", &I::Status), json::required("checked_at", &I::CheckedAt));
  }
};

struct webArchiveData {
  std::string CreatedAt;
  std::string SizeBytes;  // decimal digits: the administration reads sizes as text
  std::int64_t FileCount = 0;
  std::string CountScope;
  bool Encrypted = false;
  webArchiveHash Sha256;
  webArchiveIntegrity Integrity;

  bool operator==(const webArchiveData&) const = default;
  static constexpr auto jsonMembers() {
    using D = webArchiveData;
    return std::tuple(json::required("created_at", &D::CreatedAt), json::required("size_bytes", &D::SizeBytes),
                      json::required("file_count", &D::FileCount), json::required("count_scope", &D::CountScope),
                      json::required("encrypted", &D::Encrypted), json::required("sha256", &D::Sha256),
                      json::required("integrity", &D::Integrity));
  }
};

struct webArchiveDisc {
  std::int64_t Number = 0;  // over all media of all sets, from 1
  std::int64_t Set = 0;
  std::int64_t Part = 0;
  std::int64_t Parts = 0;
  std::string DataBytes;  // decimal digits

  bool operator==(const webArchiveDisc&) const = default;
  static constexpr auto jsonMembers() {
    using W = webArchiveDisc;
    return std::tuple(json::required("number", &W::Number), json::required("set", &W::Set),
                      json::required("part", &W::Part), json::required("parts", &W::Parts),
                      json::required("data_bytes", &W::DataBytes));
  }
};

struct webArchiveResult {
  std::string Schema;
  webArchiveData Archive;
  std::vector<webArchiveDisc> Discs;

  bool operator==(const webArchiveResult&) const = default;
  static constexpr auto jsonMembers() {
    using R = webArchiveResult;
    return std::tuple(json::required("schema", &R::Schema), json::required("archive", &R::Archive),
                      json::required("discs", &R::Discs));
  }
};

// The summary of a job whose discs are assigned, for the given number of identical sets.
Result<webArchiveResult> creationWebResult(int sets, const jobManifest& manifest);

// Writes text into a new file (0600) only when it has at most limit bytes; a longer text is refused
// whole, never shortened.
Result<> saveLimitedText(const std::filesystem::path& path, std::string_view text, std::int64_t limit);

// Writes the record in its indented form into a new file (0600), or refuses it when the form is
// longer than limit bytes.
template <json::record R>
Result<> saveLimitedJSON(const std::filesystem::path& path, const R& record, std::int64_t limit) {
  return saveLimitedText(path, indentedJSON(record), limit);
}

// A size for people: hundredths of a decimal gigabyte, rounded up, as "4,70 GB". bytes must not be
// negative.
std::string decimalVolume(std::int64_t bytes);

}  // namespace custodex
