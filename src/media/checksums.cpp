#include "media/checksums.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "media/verified_write.hpp"
#include "package/proven_digests.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

// The relative path as the platform spells it. The list is ordered by this form so that the order
// is the one the platform's own tools show.
std::string platformForm(std::string path) {
  if constexpr (std::filesystem::path::preferred_separator != '/')
    std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  return path;
}

// The "/"-separated relative paths of the files to list, in list order.
Result<std::vector<std::string>> listedFiles(const std::filesystem::path& folder) {
  const dirHandle root = TRY(openDir(folder));
  std::vector<std::string> files;
  TRY(walkTree(root, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return *err;
    if (entry.Info->isDirectory()) return walkStep::proceed;
    if (!entry.Info->isRegular()) return Error("Neplatná položka v pripravenom disku");
    if (entry.Path != kChecksumFileName) files.push_back(entry.Path);
    return walkStep::proceed;
  }));
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return platformForm(a) < platformForm(b); });
  return files;
}

}  // namespace

Result<std::int64_t> checksumDirectory(const Context& ctx, const std::filesystem::path& folder,
                                       const provenDigests* known, const copyObserver& observe) {
  const std::vector<std::string> files = TRY(listedFiles(folder));
  std::string list;
  std::int64_t total = 0;
  progressFunc reading;
  if (observe) reading = [&](const progressEvent& event) { observe(total + event.Done); };
  for (const std::string& file : files) {
    const fileDigest digest = TRY(hashFileKnown(ctx, folder / pathFromText(file), known, reading));
    list += digest.Sha256 + "  " + file + "\n";
    total += digest.Bytes;
    if (observe) observe(total);
  }
  TRY(writeSynced(folder / pathFromText(kChecksumFileName), std::string_view(list), kFileMode));
  return total + static_cast<std::int64_t>(list.size());
}

}  // namespace custodex
