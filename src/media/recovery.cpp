#include "media/recovery.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "base/format.hpp"
#include "media/embedded_programs.hpp"
#include "media/verified_write.hpp"
#include "names/paths.hpp"
#include "platform/arguments.hpp"
#include "platform/dir.hpp"
#include "platform/executable.hpp"
#include "platform/paths.hpp"
#include "platform/remove.hpp"
#include "platform/walk.hpp"

namespace custodex {
namespace {

constexpr std::string_view kTopFolders[] = {"PROGRAM", "LICENSES", "TOOLS"};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The prefix test is exact: a set whose files sit in "program/" would reach the disc under a name
// that the disc layout does not know.
bool belowDistributionFolder(std::string_view name) {
  return startsWith(name, "PROGRAM/") || startsWith(name, "LICENSES/") || startsWith(name, "TOOLS/");
}

Result<> checkSource(const programAsset& asset) {
  const fileInfo info = TRY(lstatPath(pathFromText(asset.Source)));
  if (!info.isRegular() || info.Size < 1) return Error("Chýbajúci alebo prázdny program v distribúcii");
  return {};
}

// Ends a walk early; never leaves collectFolder.
const Error kWalkEnded{"walk ended"};

// Appends the regular files below candidate/top in walk order, stopping quietly at the first entry
// that cannot be looked at or is neither a folder nor a regular file. A top that is no folder has
// nothing below it.
void collectFolder(const dirHandle& candidate, std::string_view top, std::vector<programAsset>& assets) {
  auto visit = [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    if (err) return kWalkEnded;
    if (entry.Info->isDirectory()) return walkStep::proceed;
    if (!entry.Info->isRegular() || entry.Path == top) return kWalkEnded;
    assets.push_back({entry.Path, pathText(candidate.path() / pathFromText(entry.Path))});
    return walkStep::proceed;
  };
  (void)walkTree(candidate, pathFromText(top), visit);
}

// Removes a partly written export; when even that fails, the user learns where it was left.
Error withPartialOutput(const Error& failure, const std::filesystem::path& folder) {
  const Result<> removed = removeAll(folder);
  if (removed) return failure;
  return *joinErrors(
      {failure, errorf("Rozpracovaný priečinok %q zostal na disku: %w", pathText(folder), removed.error())});
}

Result<> copyPrograms(const Context& ctx, const std::vector<programAsset>& assets,
                      const std::filesystem::path& folder) {
  const dirHandle root = TRY(openDir(folder));
  for (const programAsset& asset : assets) {
    const std::filesystem::path name = pathFromText(asset.Name);
    if (name.has_parent_path()) TRY(makeDirs(root, name.parent_path(), kDirMode));
    TRY(copyVerified(ctx, pathFromText(asset.Source), folder / name, programPermissions(asset.Name)));
  }
  return {};
}

// A CMake build folder: the Linux build assembles the distribution into its "dist" folder.
constexpr std::string_view kBuildTreeMark = "CMakeCache.txt";
constexpr std::string_view kBuildDistribution = "dist";

bool buildTree(const std::filesystem::path& folder) {
  const Result<fileInfo> mark = lstatPath(folder / pathFromText(kBuildTreeMark));
  return mark && mark->isRegular();
}

// What keeps a candidate from serving: the programs it lacks, or else the first fault found in it.
std::string candidateFault(const std::vector<programAsset>& assets, const Error& refusal) {
  std::set<std::string> keys;
  for (const programAsset& asset : assets) keys.insert(pathKey(asset.Name));
  std::string missing;
  for (std::string_view required : {kWindowsProgramName, kLinuxProgramName})
    if (!keys.contains(pathKey(required))) missing += (missing.empty() ? "" : ", ") + std::string(required);
  if (!missing.empty()) return "chýba " + missing;
  return refusal.message();
}

}  // namespace

Result<> validatePrograms(const std::vector<programAsset>& assets) {
  std::set<std::string> keys;
  for (const programAsset& asset : assets) {
    TRY(validatePath(asset.Name, false));
    if (!keys.insert(pathKey(asset.Name)).second) return Error("Duplicitný súbor distribúcie");
    if (!belowDistributionFolder(asset.Name)) return Error("Neplatná cesta distribúcie");
    TRY(checkSource(asset));
  }
  if (!keys.contains(pathKey(kWindowsProgramName)) || !keys.contains(pathKey(kLinuxProgramName)))
    return Error("Na prípravu archívu sú potrebné obe prenosné zostavy. Použite úplnú distribúciu CUSTODEX");
  return {};
}

std::uint32_t programPermissions(std::string_view name) {
  return endsWith(name, ".run") || endsWith(name, "age-linux") ? kExecutableMode : kFileMode;
}

std::vector<programAsset> distributionAssets(const std::filesystem::path& candidate) {
  std::vector<programAsset> assets;
  const Result<dirHandle> root = openDir(candidate);
  if (!root) return assets;
  for (std::string_view top : kTopFolders) collectFolder(*root, top, assets);
  return assets;
}

Result<std::filesystem::path> programFolder() {
  const std::filesystem::path executable = TRY(executablePath());
  const std::string startedAs = environmentText("CUSTODEX_ORIGIN");
  // The origin as the user named it; "." and ".." are taken by their text so that "its folder's
  // parent" is never the folder itself.
  const std::filesystem::path named = startedAs.empty() ? executable : pathFromText(startedAs);
  const std::filesystem::path origin = TRY(absolutePath(named));
  // An origin ending in ".", ".." or a separator names the folder itself.
  const std::filesystem::path last = named.filename();
  const bool namesFolder = last.empty() || last == "." || last == "..";
  return namesFolder ? origin : origin.parent_path();
}

Result<std::vector<std::filesystem::path>> distributionCandidates() {
  std::vector<std::filesystem::path> candidates;
  if (std::string dir = environmentText("CUSTODEX_PROGRAM_DIR"); !dir.empty()) candidates.push_back(pathFromText(dir));
  const std::filesystem::path folder = TRY(programFolder());
  std::vector<std::filesystem::path> beside = {folder, folder.parent_path()};
  if (buildTree(folder)) beside.push_back(folder / pathFromText(kBuildDistribution));
  for (std::filesystem::path& candidate : beside) {
    // The folder named in the environment may be one of these; each folder is tried, and named in
    // a failure, once.
    const bool tried = std::ranges::any_of(candidates, [&](const std::filesystem::path& earlier) {
      return earlier.lexically_normal() == candidate.lexically_normal();
    });
    if (!tried) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

Result<std::filesystem::path> findDistribution() {
  const std::vector<std::filesystem::path> candidates = TRY(distributionCandidates());
  std::string tried;
  for (const std::filesystem::path& candidate : candidates) {
    const std::vector<programAsset> assets = distributionAssets(candidate);
    const Result<> valid = validatePrograms(assets);
    if (valid) return candidate;
    tried += sprintf("\n%s – %s", pathText(candidate), candidateFault(assets, valid.error()));
  }
  return Error(
      sprintf("Chýba úplná distribúcia s programami pre Windows aj Linux. Na tvorbu použite distribuované zostavenie "
              "CUSTODEX; obnova funguje aj bez tejto súčasti.\n\nPriečinok distribúcie s %s a %s sme hľadali tu:%s\n\n"
              "Iný priečinok distribúcie možno určiť premennou CUSTODEX_PROGRAM_DIR.",
              kWindowsProgramName, kLinuxProgramName, tried));
}

Result<> checkRecoveryPrograms() {
  if (TRY(carriesEmbeddedPrograms())) return {};
  TRY(findDistribution());
  return {};
}

Result<recoveryProgramSet> recoveryPrograms(const Context& ctx) {
  if (auto embedded = TRY(unpackEmbeddedPrograms(ctx))) return std::move(*embedded);
  const std::filesystem::path found = TRY(findDistribution());
  return recoveryProgramSet{distributionAssets(found), [] {}};
}

Result<> exportRecoveryPrograms(const Context& ctx, const std::filesystem::path& folder) {
  const recoveryProgramSet programs = TRY(recoveryPrograms(ctx));
  Result<> result = makeDir(folder, kDirMode);
  if (result) {
    result = copyPrograms(ctx, programs.Assets, folder);
    if (!result) result = std::unexpected(withPartialOutput(result.error(), folder));
  }
  if (programs.Cleanup) programs.Cleanup();
  return result;
}

}  // namespace custodex
