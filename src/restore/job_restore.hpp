// Restoring a whole archive: every package that one manifest.json lists is found on the discs the
// user offers, read and checked into a hidden work folder, checked against the other packages for
// colliding names, its large-file parts joined and verified, and the finished tree published by one
// rename. A package that is missing or damaged becomes a problem and the rest is still restored; a
// failure of the storage that receives the restore, a cancellation or a wrong password before any
// package succeeded removes the work folder and leaves nothing behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "formats/json/record.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

// The answer of a disc prompt by which the user goes on without the missing package.
inline const Error errPackageSkipped{"balík preskočený"};

// A package that was not restored, or (Index and Disc 0) a fault of the archive as a whole.
struct packageProblem {
  std::int64_t Index = 0;
  std::int64_t Disc = 0;
  std::string Reason;  // shown to the user as it stands

  bool operator==(const packageProblem&) const = default;
  static constexpr auto jsonMembers() {
    using P = packageProblem;
    return std::tuple(json::required("package", &P::Index), json::required("disc", &P::Disc),
                      json::required("reason", &P::Reason));
  }
};

// A disc that gave a damaged copy of a package while another set's copy was whole: the archive is
// still complete, but the disc needs replacing. Set is 0 when the disc's medium.json does not say.
struct damagedDisc {
  std::int64_t Set = 0;
  std::int64_t Disc = 0;

  bool operator==(const damagedDisc&) const = default;
};

// "Disk N zo sady S je poškodený. Jeho balíky sa obnovili z inej sady; nahraďte ho novou kópiou."
std::string damagedDiscText(const damagedDisc& disc);

struct jobRestoreResult {
  std::string Output;       // the published folder
  std::int64_t Files = 0;   // files placed in it, large files counted once
  std::int64_t Failed = 0;  // files of the archive that are not in it
  bool Partial = false;
  std::vector<packageProblem> Problems;
  std::vector<damagedDisc> Damaged;  // each once, in the order met
};

// Asks for the disc that holds a missing package: its record in the manifest, the number of discs
// of the archive and why it is asked ("Chýba balík …", or why the previous answer did not help).
// It returns the folder the user chose, an error wrapping errPackageSkipped to go on without the
// package, or any other error to end the restore with it. It is asked again until the package is
// found or skipped, so a driver that has no more folders to offer must skip or fail. When every copy
// at hand is damaged and the archive has further sets, it is asked once for each set not yet tried
// ("Balík … je poškodený. Vložte disk N zo sady S"); skipping then goes on without that copy.
using askDiscFunc = std::function<Result<std::filesystem::path>(const discInfo& disc, std::int64_t discCount,
                                                                const std::string& message)>;

// Restores the archive whose manifest.json is at (or found from) manifestLocation into a new folder
// "Custodex-obnova-…" or, when anything is missing, "Custodex-ciastocna-obnova-…" in target.
// password is empty for an archive without encryption. askDisc and progress may be empty: without
// askDisc a package that is not beside the manifest is unavailable. A memo that holds the key of
// a package (checkPackagePassword leaves it there) spares deriving it again.
Result<jobRestoreResult> restoreJob(const Context& ctx, const std::filesystem::path& manifestLocation,
                                    const std::filesystem::path& target, std::string_view password,
                                    const askDiscFunc& askDisc, const progressFunc& progress = {},
                                    age::scryptMemo* memo = nullptr);

}  // namespace custodex
