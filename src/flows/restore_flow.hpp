// Restoring from the home screen: the archive is found beside the program (a burned disc) or chosen
// by the user; a whole archive goes through its manifest.json to the job restore, which asks for the
// password, the target and a confirmation, runs under the progress dialog while asking for further
// discs, and shows the result; a single older ".tar.age" file goes to restoreLegacyFlow.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/result.hpp"
#include "platform/executable.hpp"
#include "restore/job_restore.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/flow_ui.hpp"

namespace custodex {

// The environment variable by which the Linux launcher names the file the user started; the program
// itself runs from an unpacked copy elsewhere.
inline constexpr std::string_view kOriginVariable = "CUSTODEX_ORIGIN";

// The value of CUSTODEX_ORIGIN, empty when it is not set.
std::string originFromEnvironment();

// What the restore learns from the system, and the file manager it opens. The program uses the
// system's own; tests hand in a program path, an origin and a recording folder opener.
struct restorePlatform {
  std::function<Result<std::filesystem::path>()> ProgramPath = executablePath;
  std::function<std::string()> Origin = originFromEnvironment;
  std::function<Result<>(const std::filesystem::path&)> OpenFolder = openLocalFolder;
};

// The base name is "manifest.json" in any letter case.
bool isJobLocation(const std::filesystem::path& path);

// The last element of the path ("/" and "\" both separate, trailing ones ignored) ends with
// ".tar.age" in any letter case.
bool isRecoveryArchive(std::string_view path);

// The one ".tar.age" regular file in the folder of path; empty when there is none, more than one, or
// the folder cannot be listed.
std::filesystem::path defaultArchive(const std::filesystem::path& path);

// The archive lying beside the started program: a manifest.json that loads in the folder of the
// origin (origin when not empty, else the program's path) or in its parent, else defaultArchive of
// the origin. Empty when there is none.
std::filesystem::path autoArchiveLocation(const std::filesystem::path& program, std::string_view origin);

// The archive the user wants to restore: the one beside the program when the user accepts it, else
// the file chosen. errDialogCanceled when the user goes back.
Result<std::filesystem::path> chooseArchive(const flowUI& ui, const restorePlatform& platform);

// The disc prompt of a running restore. Its boxes and choosers are bound to ctx, the restore's own
// context, so that they close when the user cancels the restore.
askDiscFunc restoreDiscPrompt(dialogs& platformDialogs, const Context& ctx);

// The restore of a whole archive from its manifest.json: password (encrypted archives only), target,
// confirmation, the run with its disc prompts, the result. Success when the user leaves the result;
// errDialogCanceled or errContextCanceled when the user backs out or cancels the run.
Result<> restoreJobFlow(const flowUI& ui, const std::filesystem::path& manifestLocation,
                        const restorePlatform& platform = {});

// The whole restore as the home screen runs it.
Result<> restoreFlow(const flowUI& ui, const restorePlatform& platform = {});

}  // namespace custodex
