// Finding the unfinished creations a person may want to continue. A work folder is hidden
// (".CUSTODEX-rozpracovane-…") and the desktop's folder chooser does not list hidden folders, so the
// program looks for work folders itself, and a folder picked in a chooser leads to its job whether
// it is the work folder, the folder chosen for the work, or the "CUSTODEX_…" output that the summary
// promised. There is no configuration file to remember where a creation was started, so the search
// covers the places people choose most: those chosen during this run, the home folder and the
// folders directly in it, and the folders around the program.
#pragma once

#include <filesystem>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "create/checkpoint.hpp"

namespace custodex {

// One unfinished creation: its work folder, where it will be published and its checkpoint.
struct unfinishedJob {
  std::filesystem::path WorkFolder;
  std::filesystem::path Published;
  creationCheckpoint Checkpoint;
};

// The folders to search, in order: the given ones first (the output parents chosen during this run,
// newest first), then the home folder and every folder directly in it whose name does not start
// with a dot, the folder of the program and its parent, and the current folder. Places that cannot
// be determined are left out; duplicates are kept (findUnfinishedJobs drops them).
std::vector<std::filesystem::path> unfinishedSearchPlaces(const std::vector<std::filesystem::path>& chosen);

// Every work folder directly inside one of the places whose checkpoint authenticates, newest start
// first, each once even when two places are the same folder by different paths. A place that
// cannot be read and an entry that is no work folder (a link, a file, a checkpoint that fails) add
// nothing: the search only offers what can be continued. A cancelled context ends it with the
// cancellation error.
Result<std::vector<unfinishedJob>> findUnfinishedJobs(const Context& ctx,
                                                      const std::vector<std::filesystem::path>& places);

// The unfinished jobs that a folder picked in a chooser leads to:
// - a work folder itself (its name or its checkpoint files say so): that job, or the error of
//   reading its checkpoint;
// - "CUSTODEX_<label>", existing or not: the job in its parent that publishes under that name;
// - any other folder: the jobs directly in it.
// Several jobs come newest first. Fails with a message that says what to pick when it leads to none.
Result<std::vector<unfinishedJob>> unfinishedJobsFrom(const Context& ctx, const std::filesystem::path& picked);

}  // namespace custodex
