#include "create/unfinished_jobs.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/format.hpp"
#include "base/time.hpp"
#include "create/output_label.hpp"
#include "create/work_folder.hpp"
#include "media/recovery.hpp"
#include "names/source_folders.hpp"
#include "platform/desktop.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// The names directly in a folder; none when it cannot be read.
std::vector<std::string> namesIn(const fs::path& folder) {
  const Result<dirHandle> dir = openDir(folder);
  if (!dir) return {};
  Result<std::vector<std::string>> names = listDir(*dir);
  return names ? std::move(*names) : std::vector<std::string>();
}

// The folders directly in folder whose names do not start with a dot (the home folder's settings
// and caches), links to folders included: people link their documents elsewhere.
std::vector<fs::path> visibleSubfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const std::string& name : namesIn(folder)) {
    if (name.starts_with(".")) continue;
    const fs::path path = folder / pathFromText(name);
    const Result<fileInfo> info = statPath(path);
    if (info && info->isDirectory()) found.push_back(path);
  }
  return found;
}

Result<unfinishedJob> jobAt(const fs::path& workFolder) {
  creationCheckpoint checkpoint = TRY(readCheckpoint(workFolder));
  const fs::path published = TRY(publishedFolder(workFolder.parent_path(), checkpoint));
  return unfinishedJob{.WorkFolder = workFolder, .Published = published, .Checkpoint = std::move(checkpoint)};
}

// The jobs whose work folders lie directly in place (a canonical folder). readCheckpoint refuses
// links and anything but a folder, so a name alone never makes a job.
Result<std::vector<unfinishedJob>> jobsIn(const Context& ctx, const fs::path& place) {
  std::vector<unfinishedJob> jobs;
  for (const std::string& name : namesIn(place)) {
    TRY(ctx.err());
    if (!name.starts_with(kWorkFolderPrefix)) continue;
    if (Result<unfinishedJob> job = jobAt(place / pathFromText(name))) jobs.push_back(std::move(*job));
  }
  return jobs;
}

bool somethingAt(const fs::path& path) { return lstatPath(path).has_value(); }

// A work folder renamed by hand is still known by its checkpoint files.
bool holdsCheckpoint(const fs::path& folder) {
  return somethingAt(folder / pathFromText(kCheckpointFile)) ||
         somethingAt(folder / pathFromText(kPreviousCheckpointFile));
}

std::int64_t startOf(const unfinishedJob& job) {
  const Result<std::int64_t> started = parseRFC3339(job.Checkpoint.Started);
  return started ? *started : 0;
}

// The newest first: the creation interrupted last is the one most likely wanted. Jobs started in
// the same second keep the order they were found in (the places' order). An index sort rather than
// std::stable_sort, whose temporary buffer libstdc++ 12 builds with a deprecated call that clang
// refuses in our warnings-as-errors builds.
std::vector<unfinishedJob> newestFirst(std::vector<unfinishedJob> jobs) {
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) order.emplace_back(-startOf(jobs[i]), i);
  std::sort(order.begin(), order.end());
  std::vector<unfinishedJob> sorted;
  sorted.reserve(jobs.size());
  for (const auto& [key, index] : order) sorted.push_back(std::move(jobs[index]));
  return sorted;
}

}  // namespace

std::vector<fs::path> unfinishedSearchPlaces(const std::vector<fs::path>& chosen) {
  std::vector<fs::path> places = chosen;
  if (const fs::path home = homeFolder(); !home.empty()) {
    places.push_back(home);
    for (fs::path& folder : visibleSubfolders(home)) places.push_back(std::move(folder));
  }
  if (const Result<fs::path> program = programFolder()) {
    places.push_back(*program);
    places.push_back(program->parent_path());
  }
  std::error_code failed;
  if (fs::path current = fs::current_path(failed); !failed) places.push_back(std::move(current));
  return places;
}

Result<std::vector<unfinishedJob>> findUnfinishedJobs(const Context& ctx, const std::vector<fs::path>& places) {
  std::set<fs::path> searched;
  std::vector<unfinishedJob> found;
  for (const fs::path& place : places) {
    TRY(ctx.err());
    const Result<fs::path> folder = canonicalDirectory(place);
    if (!folder || !searched.insert(*folder).second) continue;
    for (unfinishedJob& job : TRY(jobsIn(ctx, *folder))) found.push_back(std::move(job));
  }
  return newestFirst(std::move(found));
}

Result<std::vector<unfinishedJob>> unfinishedJobsFrom(const Context& ctx, const fs::path& picked) {
  fs::path path = picked.lexically_normal();
  if (path.filename().empty()) path = path.parent_path();
  const std::string name = pathText(path.filename());

  if (name.starts_with(kWorkFolderPrefix) || holdsCheckpoint(path)) {
    const fs::path workFolder = TRY(canonicalDirectory(path));
    return std::vector<unfinishedJob>{TRY(jobAt(workFolder))};
  }
  // The output the summary promised: its job sits beside it, before it is published and after a
  // crash that published it but left the clean-up undone.
  if (name.starts_with(kPublishedPrefix)) {
    if (const Result<fs::path> parent = canonicalDirectory(path.parent_path())) {
      std::vector<unfinishedJob> jobs = TRY(jobsIn(ctx, *parent));
      std::erase_if(jobs, [&](const unfinishedJob& job) { return job.Published.filename() != path.filename(); });
      if (!jobs.empty()) return newestFirst(std::move(jobs));
    }
  }
  if (const Result<fs::path> folder = canonicalDirectory(path)) {
    std::vector<unfinishedJob> jobs = TRY(jobsIn(ctx, *folder));
    if (!jobs.empty()) return newestFirst(std::move(jobs));
  }
  return Error(
      sprintf("V priečinku %s nie je rozpracovaná príprava. Vyberte priečinok, ktorý ste pri príprave zvolili v okne "
              "„Kam uložiť pracovný priečinok archívu?“, alebo priečinok CUSTODEX_… uvedený v súhrne pred vytvorením.",
              pathText(path)));
}

}  // namespace custodex
