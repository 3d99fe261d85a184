// Writing one planned package: the TAR stream of its entries and its record `.custodex/package.json`,
// encrypted with age in mode PRIVATE, into a new file that never exceeds the package limit. Every
// source is proven unchanged before and after it is copied; the file's size and digest are measured
// on the bytes as they are written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/context.hpp"
#include "base/result.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "names/source_plan.hpp"
#include "package/job_manifest.hpp"
#include "package/options.hpp"
#include "package/package_manifest.hpp"
#include "package/plan.hpp"
#include "package/source_digests.hpp"

namespace custodex {

// The record holds the whole package's entries in memory, so it has a ceiling.
inline constexpr std::int64_t kPackageRecordLimit = 67'108'864;
inline constexpr std::string_view kPackageRecordName = ".custodex/package.json";

// The observer is told, after every block read from a source, the data bytes copied so far and the
// data bytes of all the package's entries.
using packageWriteObserver = std::function<void(std::int64_t done, std::int64_t total)>;

// What one package is written from and to.
struct packageWriteRequest {
  const sourcePlan& Plan;
  const plannedPackage& Package;
  std::int64_t Limit = kDefaultPackageLimit;  // the file never exceeds it
  // The header members of the package's record ("entries" are filled from the package's entries).
  const packageManifest& Record;
  std::filesystem::path Output;    // a new file, made with permissions 0600
  const creationOptions& Options;  // the private flag and the passphrase
  // Keeps the key derived for an encrypted package, for its read-back.
  age::scryptMemo* Memo = nullptr;
  // A whole file whose digest is among these is copied without being hashed again: the record takes
  // the known digest, and the package's read-back is what shows that the copied bytes match it.
  const sourceDigests* Known = nullptr;
  packageWriteObserver Observe;
};

// Writes the package of the request. Every source is proven unchanged before and after it is
// copied. A failure leaves the partial file in place for the caller to remove. The result's disc is 0.
Result<packageInfo> writePackage(const Context& ctx, const packageWriteRequest& request);

}  // namespace custodex
