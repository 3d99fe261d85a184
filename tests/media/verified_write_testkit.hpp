// The verified writing tests' shared pieces: a scratch folder per test, a small JSON record and
// random contents of a given size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "formats/json/record.hpp"
#include "media/media_support.hpp"
#include "media/verified_write.hpp"

namespace custodex::verifiedtest {

namespace fs = std::filesystem;

inline constexpr std::int64_t kBlock = 1 << 20;

struct sampleRecord {
  std::string Name;
  std::int64_t SizeBytes = 0;
  std::vector<std::string> Tags;
  static constexpr auto jsonMembers() {
    return std::tuple(json::required("name", &sampleRecord::Name),
                      json::required("size_bytes", &sampleRecord::SizeBytes),
                      json::optional("tags", &sampleRecord::Tags));
  }
};

inline std::string randomText(std::size_t size) {
  std::mt19937 generator(12345);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(generator());
  return text;
}

class verifiedWriteTest : public testing::scratchTest {};

// The writing operations, each to be tried on a name that is already taken.
inline std::vector<std::pair<const char*, std::function<Result<>(const fs::path&)>>> writers(const fs::path& source) {
  return {
      {"writeSynced", [](const fs::path& p) { return writeSynced(p, std::string_view("new"), 0600); }},
      {"saveJSON",
       [](const fs::path& p) {
         return saveJSON(p, sampleRecord{"x", 1, {}});
       }},
      {"copyVerified", [source](const fs::path& p) { return copyVerified(Context(), source, p, 0700); }},
  };
}

}  // namespace custodex::verifiedtest
