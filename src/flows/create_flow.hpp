// The creation of an archive from the home screen: the user selects files and folders and the
// protection, sees the volume and the estimated discs, picks the medium, the sets, the password and
// the place of the work folder, approves the portable names and the summary, watches the job under
// the progress dialog and gets the published folder. An unfinished creation is continued from its
// work folder, and an interrupted one is explained. The batch tool (tools/batch) drives the same
// engines without screens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "create/creation_job.hpp"
#include "create/unfinished_jobs.hpp"
#include "media/recovery.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/flow_ui.hpp"

namespace custodex {

// What the creation takes from the system besides screens and dialogs. The program uses its own;
// tests hand in a distribution of their own, a folder opener that opens nothing, a clock, the
// identifier of the new archive (so that they know the published name in advance) and the places
// where unfinished creations are looked for.
struct createPlatform {
  // Whether the recovery programs can be had, asked before the first screen.
  std::function<Result<>()> CheckPrograms = checkRecoveryPrograms;
  // The recovery programs for one creation; their clean-up runs when the flow ends.
  std::function<Result<recoveryProgramSet>(const Context&)> Programs = recoveryPrograms;
  std::function<Result<>(const std::filesystem::path&)> OpenFolder = openLocalFolder;
  std::function<std::int64_t()> Now;                  // empty: the system's clock
  std::function<Result<std::string>()> NewArchiveID;  // empty: a fresh random identifier
  // The folders searched for unfinished creations, given the output parents chosen so far.
  std::function<std::vector<std::filesystem::path>(const std::vector<std::filesystem::path>&)> SearchPlaces =
      unfinishedSearchPlaces;
  // The output parent folders chosen for creations while the program runs, newest last: a creation
  // interrupted there is offered first. Copies of one platform share the list, so the home loop
  // keeps one platform for the whole run.
  std::shared_ptr<std::vector<std::filesystem::path>> ChosenParents =
      std::make_shared<std::vector<std::filesystem::path>>();
};

// The whole creation. Before its first screen it makes sure the recovery programs can be had (a
// creation cannot end without them) and otherwise fails with the reason. Success when the user
// finished or left the result; errDialogCanceled when the user backed out; a cancelled job is explained and then ends
// like a finished one; any other error ends the flow (the home loop shows it). Every scanned selection is closed, the
// recovery programs' clean-up has run and the password is wiped from the flow's memory whichever way it ends.
Result<> createFlow(const flowUI& ui, const createPlatform& platform = {});

// Continues a creation: the unfinished creations found (createPlatform::SearchPlaces) are offered in
// a form, and a folder picked with the chooser instead leads to its job whether it is the work folder
// itself, the folder chosen for the work or the "CUSTODEX_…" output the summary promised. A job
// already published and left only to clean up is completed by checking its published folder.
Result<> resumeCreationFlow(const flowUI& ui, const createPlatform& platform = {});

// For an error that is or wraps an unfinished job: the form "Príprava zostala rozpracovaná" with
// its text, then the form's own outcome (success when the user pressed "Späť na úvod"). Any other
// error comes back unchanged.
Result<> explainUnfinished(const flowUI& ui, const Error& err);

// A finished job: its result, and then, when its work folder could not be removed, the explanation
// that the job must still be continued to clean up before the archive is handed over.
Result<> showFinishedCreation(const flowUI& ui, const jobResult& result, const createPlatform& platform = {});

// The result form, shown again after every "Otvoriť priečinok" until the user is done.
Result<> showCreationResult(const flowUI& ui, const jobResult& result, const createPlatform& platform = {});

}  // namespace custodex
