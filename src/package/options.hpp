// The settings of one creation and their validation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace custodex {

inline constexpr std::int64_t kDefaultPackageLimit = 4'000'000'000;
inline constexpr std::int64_t kMinimumPackageLimit = 16'384;

// One file placed on every disc: its "/"-separated path on the disc and the local file it comes from.
struct programAsset {
  std::string Name;
  std::string Source;
};

struct creationOptions {
  bool Private = false;
  secretText Passphrase;
  bool WarningAcknowledged = false;
  bool NamesApproved = false;
  std::string Medium;  // "dvd", "bd25" or "bd100"
  int Sets = 0;        // 0 and 1 both mean one set
  std::string ProductLabel;
  std::string ProductCode;
  std::vector<programAsset> Programs;
  std::int64_t PackageLimit = 0;  // 0: kDefaultPackageLimit
  std::int64_t TestCapacity = 0;
};

// A short option text: valid UTF-8, at most 200 bytes, no NUL, CR or LF.
bool textOption(std::string_view text);

Result<> validateOptions(const creationOptions& options);

}  // namespace custodex
