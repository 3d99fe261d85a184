// The check of burned discs from the home screen: the user picks a medium (an optical drive or a
// folder), confirms or picks the pre-write reference, watches the reading under the progress
// dialog, sees the result, offers further media in any order and saves the verification protocol.
// The command-line check (verify/verification_cli.hpp) drives the same run without screens.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/optical.hpp"
#include "ui/flow_ui.hpp"
#include "verify/medium_reading.hpp"

namespace custodex {

// The root folders of the optical media on offer right now.
using opticalDrivesFunc = std::function<std::vector<std::filesystem::path>()>;

// What the check learns from the system about optical media. The program uses the system's own;
// tests hand in their drives and mount table.
struct checkPlatform {
  opticalDrivesFunc Drives = opticalDirectories;
  sourceKindFunc SourceKind;  // empty: the system's mount table
};

// The pre-write reference a check compares against: its path (empty for a diagnostic check) and
// where it came from ("auto_external", "selected_external" or "unavailable").
struct checkReference {
  std::filesystem::path Path;
  std::string Origin;
};

// Asks which medium to check: up to three drive buttons and "Vybrať umiestnenie…", which opens a
// folder chooser. errDialogCanceled when the user backs out of the form or the chooser.
Result<std::filesystem::path> chooseVerificationSource(const flowUI& ui, const opticalDrivesFunc& drives);

// The reference found beside the source without asking, else the user's choice between picking a
// reference file and a diagnostic check without one.
Result<checkReference> selectCheckReference(const flowUI& ui, const std::filesystem::path& source);

// The whole check. Success when the user leaves the result form; errDialogCanceled when the user
// backs out before a run exists; any other error ends the check (the home loop shows it).
Result<> checkFlow(const flowUI& ui, const checkPlatform& platform = {});

}  // namespace custodex
