/*
 * Leads a restore from finding the archive to showing its result. restoreFlow gets a path from
 * chooseArchive and picks the route: a manifest, or a package that a manifest names, goes to
 * restoreJobFlow, another ".tar.age" file to restoreLegacyFlow. restoreJobFlow loads the job,
 * collects password, target and approval in that order, and only then runs restoreJob under the
 * progress dialog, with restoreDiscPrompt answering its requests for discs. Errors, including the
 * user's backing out, travel up through TRY; only leaving the result form turns a cancel into
 * success.
 */
#include "flows/restore_flow.hpp"

#include <optional>
#include <system_error>
#include <vector>

#include "base/ascii.hpp"
#include "base/dialog_canceled.hpp"
#include "base/format.hpp"
#include "base/version.hpp"
#include "flows/archive_identity.hpp"
#include "flows/checked_password.hpp"
#include "flows/restore_legacy_flow.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "names/paths.hpp"
#include "package/job_manifest.hpp"
#include "platform/arguments.hpp"
#include "platform/paths.hpp"
#include "restore/password_check.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/screen_answers.hpp"
#include "ui/with_progress.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestName = "manifest.json";

// The folder with the separator after it, so that the choosers open inside it.
std::string folderStart(const fs::path& folder) {
  std::string text = pathText(folder);
  // The emptiness test must come first, because back() on an empty string is undefined. An empty
  // folder would become a lone separator, the root on Linux; archiveChooserStart returns earlier
  // in that case.
  if (text.empty() || text.back() != static_cast<char>(fs::path::preferred_separator))
    text += static_cast<char>(fs::path::preferred_separator);
  return text;
}

// The manifest one of whose packages the chosen file is: the file's folder or the one above holds
// it, it loads, and it names a package exactly as the file is named.
std::optional<fs::path> manifestClaiming(const fs::path& file) {
  const Result<fs::path> found = findManifest(file);
  // A manifest that is not found or does not load is no error here: the empty answer lets
  // restoreFlow go on and judge the file by its own name.
  if (!found) return std::nullopt;
  const Result<loadedJob> job = loadJob(*found);
  if (!job) return std::nullopt;
  const std::string name = pathText(file.filename());
  for (const packageInfo& package : job->Manifest.Packages)
    if (package.Name == name) return *found;
  return std::nullopt;
}

// The question about the archive found beside the program: a manifest is named by what identifies its
// archive, an older single archive by its file name.
std::string offerText(const fs::path& candidate) {
  if (isJobLocation(candidate)) {
    // A manifest that no longer loads is still offered, by its file name, through the return at
    // the end.
    if (const Result<loadedJob> job = loadJob(candidate)) {
      const archiveIdentity identity = identifyArchive(*job);
      return "Obnoviť archív " + identity.Label + "?\n\n" + identity.Details;
    }
  }
  return "Obnoviť archív " + pathText(candidate.filename()) + "?";
}

std::string resultText(const jobRestoreResult& result) {
  std::string text = sprintf("Úspešne obnovené a overené súbory: %d\nSúbory, ktoré nebolo možné obnoviť: %d\n\n%s",
                             result.Files, result.Failed, result.Output);
  // Package problems and damaged discs are listed whether or not the result is marked partial;
  // that flag only chooses the title and the closing warning.
  for (const packageProblem& problem : result.Problems)
    text += sprintf("\n\nBalík %d (disk %d): %s", problem.Index, problem.Disc, problem.Reason);
  for (const damagedDisc& disc : result.Damaged) text += "\n\n" + damagedDiscText(disc);
  if (result.Partial)
    text += "\n\nToto nie je úplná obnova. Neúplné veľké súbory neboli ponechané medzi obnovenými údajmi.";
  return text;
}

// The result form, shown again after the folder is opened, until the user leaves it.
Result<> showResult(const flowUI& ui, const jobRestoreResult& result, const restorePlatform& platform) {
  const formContent form{
      .Title = result.Partial ? "Obnova je čiastočná" : "Obnova je dokončená",
      .Text = resultText(result),
      .Actions = {{.Label = "Otvoriť priečinok", .Value = std::string(formAction::kOpen)},
                  {.Label = "Hotovo", .Value = std::string(formAction::kDone), .Primary = true}},
  };
  for (;;) {
    const Result<formResponse> answer = showForm(ui.Screen, ui.Icon, form);
    if (!answer) {
      // The files are already restored at this point, so closing the form counts as a normal end
      // and not as a cancelled restore.
      if (is(answer.error(), errDialogCanceled)) return {};
      return answer.error();
    }
    if (answer->Action != formAction::kOpen) return {};
    TRY(platform.OpenFolder(pathFromText(result.Output)));
  }
}

}  // namespace

std::string originFromEnvironment() { return environmentText(kOriginVariable); }

bool isJobLocation(const fs::path& path) { return pathKey(pathText(path.filename())) == pathKey(kManifestName); }

// Splits by hand at both separators, because std::filesystem on Linux takes "\" for part of a
// name. For "C:\data\X.TAR.AGE\" the trailing "\" is dropped, the last separator is at index 7 and
// the name left is "X.TAR.AGE", which matches. A path of separators alone becomes empty and does
// not match.
bool isRecoveryArchive(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return endsWithIgnoringCase(name, ".tar.age");
}

// Only the parent folder of path matters, not its last element. With a.tar.age and b.tar.age side
// by side the answer is empty, since picking one would be a guess.
fs::path defaultArchive(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator entries(path.parent_path(), ec);
  if (ec) return {};
  std::vector<fs::path> found;
  for (const fs::directory_entry& entry : entries) {
    if (!isRecoveryArchive(pathText(entry.path().filename()))) continue;
    // An entry whose kind cannot be read counts as not regular and is passed over, as is a folder
    // named like an archive.
    std::error_code kind;
    if (entry.is_regular_file(kind)) found.push_back(entry.path());
  }
  // A listing that broke off cannot tell that the archive is the only one.
  if (ec || found.size() != 1) return {};
  return found.front();
}

fs::path autoArchiveLocation(const fs::path& program, std::string_view origin) {
  const fs::path started = origin.empty() ? program : pathFromText(origin);
  const fs::path folder = started.parent_path();
  // On a disc the program lies in a PROGRAM folder and the manifest may lie one level up: for
  // /disc/PROGRAM/start the places tried are /disc/PROGRAM/manifest.json and then
  // /disc/manifest.json. A manifest that fails to load does not stop the search. Single archives
  // are looked for last, and only in the starting folder.
  for (const fs::path& candidate : {folder, folder.parent_path()}) {
    const fs::path manifest = candidate / pathFromText(kManifestName);
    if (loadJob(manifest)) return manifest;
  }
  return defaultArchive(started);
}

// Where the archive chooser opens: in the folder of the program the person started (on a disc, its
// PROGRAM folder). The portable program runs from its unpacked runtime, which is removed when it
// ends and is no place of the person's: there the launcher's own path, the origin, counts.
std::string archiveChooserStart(const fs::path& program, std::string_view origin) {
  const fs::path folder = (origin.empty() ? program : pathFromText(origin)).parent_path();
  if (folder.empty() || removedWithProgram(folder)) return directoryStart();
  return folderStart(folder);
}

Result<fs::path> chooseArchive(const flowUI& ui, const restorePlatform& platform) {
  const fs::path program = TRY(platform.ProgramPath());
  if (const fs::path candidate = autoArchiveLocation(program, platform.Origin()); !candidate.empty()) {
    const messageBox box{.Title = programTitle(),
                         .Text = offerText(candidate),
                         .OkLabel = "Pokračovať",
                         .CancelLabel = "Späť na úvod",
                         .ExtraLabel = "Vybrať iný"};
    // Going back leaves through TRY as an error, so an answer other than ok means "Vybrať iný" and
    // falls through to the chooser.
    if (TRY(ui.Dialogs->askQuestion(Context(), box)) == boxAnswer::ok) return candidate;
  }
  const fileChoice choice{
      .Title = "Vyberte archív CUSTODEX",
      .Start = archiveChooserStart(program, platform.Origin()),
      .Filters = {{.Name = "Archív CUSTODEX", .Patterns = {"manifest.json", "*.tar.age", "*.tar"}}}};
  const std::string chosen = TRY(ui.Dialogs->chooseFile(Context(), choice));
  const fs::path path = pathFromText(chosen);
  // The name is checked again after the chooser, whatever its filters let through. A plain ".tar"
  // passes here, but restoreFlow accepts it only when a manifest names it as a package.
  if (isRecoveryArchive(chosen) || isJobLocation(path) || endsWithIgnoringCase(chosen, ".tar")) return path;
  return Error("Vyberte manifest.json alebo archív TAR / TAR.AGE");
}

askDiscFunc restoreDiscPrompt(dialogs& platformDialogs, const Context& ctx) {
  // The dialogs are captured by reference and must outlive the returned function; the context is
  // copied into it.
  return [&platformDialogs, ctx](const discInfo& disc, std::int64_t discCount,
                                 const std::string& message) -> Result<fs::path> {
    const messageBox box{
        .Title = programTitle(),
        .Text = sprintf("Na pokračovanie obnovy vložte disk CUSTODEX %d/%d.\n\n%s\n\nVyberte priečinok vloženého "
                        "disku. Nedostupný balík môžete preskočiť.",
                        disc.Index, discCount, message),
        .OkLabel = "Vybrať disk",
        .CancelLabel = "Zrušiť obnovu",
        .ExtraLabel = "Preskočiť balík"};
    // Skipping travels as the error value errPackageSkipped, which the restore must tell apart
    // from a cancel; cancelling the box or the folder chooser leaves through TRY with its own
    // error.
    if (TRY(platformDialogs.askQuestion(ctx, box)) == boxAnswer::extra) return errPackageSkipped;
    const std::string folder = TRY(
        platformDialogs.chooseFolder(ctx, {.Title = "Vyberte priečinok disku CUSTODEX", .Start = directoryStart()}));
    return pathFromText(folder);
  };
}

Result<> restoreJobFlow(const flowUI& ui, const fs::path& manifestLocation, const restorePlatform& platform) {
  const loadedJob job = TRY(loadJob(manifestLocation));
  const archiveIdentity identity = identifyArchive(job);
  // One memo serves both the password check and restoreJob, so it is declared here, outside both
  // calls.
  age::scryptMemo memo;
  secretText password;
  // For an archive without encryption nothing is asked, and restoreJob receives an empty password.
  if (job.Manifest.Encryption == "age-scrypt") password = TRY(askCheckedPassword(ui, firstPackageAtHand(job), &memo));

  Result<jobRestoreResult> restored = [&]() -> Result<jobRestoreResult> {
    const std::string target =
        TRY(ui.Dialogs->chooseFolder(Context(), {.Title = "Kam chcete údaje obnoviť?", .Start = directoryStart()}));
    const formContent confirm{
        .Title = "Obnoviť archív",
        .Text = sprintf("Archív: %s\n%s\n\nCieľ:\n%s\n\nVšetky dostupné údaje sa obnovia do nového priečinka. "
                        "Existujúce súbory sa neprepíšu.",
                        identity.Label, identity.Details, target),
        .Actions = {{.Label = "Obnoviť všetky údaje", .Value = std::string(formAction::kRestore), .Primary = true}},
    };
    // The answer itself is not read: the form has a single action and backing out arrives as an
    // error, so getting past this line means approval.
    TRY(showForm(ui.Screen, ui.Icon, confirm));

    // The progress callback can return only success or an error, so the result is carried out
    // through this variable. It is read only after withProgress has succeeded.
    std::optional<jobRestoreResult> result;
    TRY(withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
      result = TRY(restoreJob(ctx, manifestLocation, pathFromText(target), password.view(),
                              restoreDiscPrompt(*ui.Dialogs, ctx), report, &memo));
      return {};
    }));
    return std::move(*result);
  }();
  if (!restored) return restored.error();
  return showResult(ui, *restored, platform);
}

Result<> restoreFlow(const flowUI& ui, const restorePlatform& platform) {
  const fs::path chosen = TRY(chooseArchive(ui, platform));
  if (isJobLocation(chosen)) return restoreJobFlow(ui, chosen, platform);
  // Must come before the ".tar.age" test: an encrypted package of a larger archive can carry that
  // ending too, and would otherwise be restored alone as an older archive. A ".tar" file that no
  // manifest names ends in the error below.
  if (const std::optional<fs::path> manifest = manifestClaiming(chosen)) return restoreJobFlow(ui, *manifest, platform);
  if (isRecoveryArchive(pathText(chosen))) return restoreLegacyFlow(ui, chosen);
  return Error(
      "Nový viacbalíkový archív obnovte cez jeho manifest.json. Bez manifestu je dostupný nezávislý postup v "
      "README.txt");
}

}  // namespace custodex
