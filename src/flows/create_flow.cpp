/*
 * Takes the user from choosing sources to a finished archive, or back into a creation that was
 * interrupted. A new creation gathers its choices form by form, measures and estimates under
 * progress dialogs, and starts the job only after the names and the summary are confirmed.
 * Resuming finds a work folder, reads its checkpoint and asks for a password if the checkpoint
 * calls for one. Both paths end alike: a failure goes through explainUnfinished, a success through
 * showFinishedCreation. Folder handles and recovery programs belong to scope guards, so every
 * early return through TRY releases them too.
 */
#include "flows/create_flow.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dialog_canceled.hpp"
#include "base/format.hpp"
#include "base/time.hpp"
#include "base/version.hpp"
#include "create/checkpoint.hpp"
#include "create/creation_resume.hpp"
#include "create/output_label.hpp"
#include "flows/creation_forms.hpp"
#include "flows/creation_summary.hpp"
#include "media/web_export.hpp"
#include "names/portable_names.hpp"
#include "names/source_scan.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"
#include "ui/display_date.hpp"
#include "ui/password_forms.hpp"
#include "ui/plural.hpp"
#include "ui/screen_answers.hpp"
#include "ui/with_progress.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kContinue = "Pokračovať →";
// Names the field in unfinishedChoice and reads its answer in pickUnfinished, so both sides must
// use this one key.
constexpr std::string_view kJobKey = "job";
constexpr std::string_view kWorkFolderTitle = "Vyberte rozpracovaný pracovný priečinok";
// The form that offers unfinished creations lists at most this many, newest first; older ones are
// reached through the chooser.
constexpr std::size_t kMostOffered = 5;

// The mode travels as text between the sources form and this flow. It becomes the Private flag by
// comparison with this value.
constexpr std::string_view kPrivateMode = "private";
constexpr std::string_view kStandardMode = "standard";
// The position in this list is also the index into the disc estimates: discs[0] belongs to "dvd",
// discs[1] to "bd25", discs[2] to "bd100". A new medium needs the array sizes and the text in
// chooseMedium changed as well.
constexpr std::array<std::string_view, 3> kMedia = {"dvd", "bd25", "bd100"};
// All sets together may take at most this many media.
constexpr int kMediaLimit = 64;

// Counts both ways of stopping: backing out of a dialog and cancelling work that runs under the
// progress dialog.
bool canceled(const Error& err) { return is(err, errDialogCanceled) || is(err, errContextCanceled); }

// The recovery programs of one creation, cleaned up once when the holder goes, however it goes.
class heldPrograms {
 public:
  heldPrograms() = default;
  // Copying is forbidden because two holders of one set would each run its cleanup.
  heldPrograms(const heldPrograms&) = delete;
  heldPrograms& operator=(const heldPrograms&) = delete;
  ~heldPrograms() {
    // The set is missing when obtain was never called or failed, and a set may come without a
    // cleanup function; both cases do nothing.
    if (set_ && set_->Cleanup) set_->Cleanup();
  }

  // The set is stored only on success, so a failed call on a fresh holder leaves nothing for the
  // destructor to clean up.
  Result<> obtain(const createPlatform& platform, const Context& ctx) {
    set_ = TRY(platform.Programs(ctx));
    return {};
  }
  // May be called only after obtain has succeeded, as it reads the set without a test. The
  // reference is valid only as long as the holder.
  const std::vector<programAsset>& assets() const { return set_->Assets; }

 private:
  std::optional<recoveryProgramSet> set_;
};

// Closes a scanned selection's folder handles when the flow leaves the scope.
class closedOnExit {
 public:
  // Takes the optional itself rather than a plan, so the guard can be set up while the optional is
  // still empty and closes whatever plan is in it at the end.
  explicit closedOnExit(std::optional<sourcePlan>& plan) : plan_(plan) {}
  closedOnExit(const closedOnExit&) = delete;
  closedOnExit& operator=(const closedOnExit&) = delete;
  ~closedOnExit() {
    if (plan_) plan_->close();
  }

 private:
  // A reference, so the optional must be declared before the guard. Locals are destroyed in
  // reverse order, and the plan is then still there to be closed.
  std::optional<sourcePlan>& plan_;
};

uiAction primary(std::string_view label, std::string_view value) {
  return {.Label = std::string(label), .Value = std::string(value), .Primary = true};
}

Result<> showErrorBox(const flowUI& ui, const std::string& text) {
  TRY(ui.Dialogs->showError(Context(), {.Title = programTitle(), .Text = text}));
  return {};
}

// The selection, its measured size and the protection chosen on the sources form.
struct selection {
  // Kept in the order of adding, because removal takes the last one off.
  std::vector<std::string> Paths;
  // Belongs to exactly the paths above: selectSources replaces both together, and only after a
  // successful measurement.
  std::int64_t Bytes = 0;
  std::string Mode = std::string(kPrivateMode);
};

// The paths a chooser adds: none when the user cancelled it.
Result<std::vector<std::string>> choosePaths(const flowUI& ui, std::string_view action) {
  // Every action other than kFiles opens the folder chooser, so the caller lets only the two
  // adding actions through.
  Result<std::vector<std::string>> chosen = std::vector<std::string>();
  if (action == formAction::kFiles) {
    chosen = ui.Dialogs->chooseFiles(Context(), {.Title = "Vyberte zdrojové súbory", .Start = directoryStart()});
  } else {
    const Result<std::string> folder =
        ui.Dialogs->chooseFolder(Context(), {.Title = "Vyberte zdrojový priečinok", .Start = directoryStart()});
    if (folder)
      chosen = std::vector<std::string>{*folder};
    else
      chosen = std::unexpected(folder.error());
  }
  // A cancelled chooser becomes an empty list, which adds nothing and keeps the user on the
  // sources form. Other errors pass through and end the flow.
  if (!chosen && is(chosen.error(), errDialogCanceled)) return std::vector<std::string>();
  return chosen;
}

// Measures a changed selection under the progress dialog; the scan's handles are closed at once.
Result<std::int64_t> measureSelection(const flowUI& ui, const std::vector<std::string>& paths) {
  // Removing the last path leaves nothing to scan, so the size is zero without a progress dialog.
  if (paths.empty()) return 0;
  std::int64_t bytes = 0;
  TRY(withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    sourcePlan scanned = TRY(scanSources(ctx, paths, "", report));
    bytes = scanned.bytes;
    scanned.close();
    return {};
  }));
  return bytes;
}

// The sources form, again after every change, until the user goes on with a selection.
Result<selection> selectSources(const flowUI& ui) {
  selection chosen;
  for (;;) {
    const formResponse answer =
        TRY(showForm(ui.Screen, ui.Icon, creationSourcesForm(chosen.Paths, chosen.Bytes, chosen.Mode)));
    // Stored before the action is looked at, so the chosen protection survives adding, removing
    // and failed measurements when the form is shown again.
    chosen.Mode = answer.value("mode");
    // The screens keep "Pokračovať →" disabled without sources; an answer that came anyway still
    // cannot start a creation from nothing.
    if (answer.Action == formAction::kCreate) {
      if (!chosen.Paths.empty()) return chosen;
      continue;
    }
    // An unknown action only shows the form again. Past this point the action is known to change
    // the selection.
    if (answer.Action != formAction::kFiles && answer.Action != formAction::kFolder &&
        answer.Action != formAction::kRemove)
      continue;

    // The change is made on a copy. If the measurement fails or is cancelled, the selection and
    // its size stay as they were.
    std::vector<std::string> changed = chosen.Paths;
    if (answer.Action == formAction::kRemove) {
      // Takes away the path added last; there is no choice of which one. On an empty list it does
      // nothing.
      if (!changed.empty()) changed.pop_back();
    } else {
      const std::vector<std::string> added = TRY(choosePaths(ui, answer.Action));
      changed.insert(changed.end(), added.begin(), added.end());
    }
    const Result<std::int64_t> measured = measureSelection(ui, changed);
    if (!measured) {
      // The change that failed is dropped. A scan the user stopped needs no explanation.
      if (!canceled(measured.error())) TRY(showErrorBox(ui, measured.error().message()));
      continue;
    }
    // Reached only after a successful measurement, so the form never shows new paths beside an old
    // size.
    chosen.Paths = std::move(changed);
    chosen.Bytes = *measured;
  }
}

// Purely informative: the form has one action and its answer is not used. Backing out still ends
// the creation, because TRY passes the error on.
Result<> showVolume(const flowUI& ui, std::int64_t bytes) {
  const formContent form{
      .Title = "Veľkosť vybraných údajov",
      .Text = sprintf("Zdrojové údaje: %s (%d bajtov)\n\n%s\n\nPo vytvorení zobrazíme aj presný objem archívnych "
                      "balíkov. Ten je rozhodujúci pre evidenciu na webe.",
                      decimalVolume(bytes), bytes, volumeNotice(bytes)),
      .Actions = {primary(kContinue, formAction::kNext)}};
  TRY(showForm(ui.Screen, ui.Icon, form));
  return {};
}

// The discs of one set for each medium, in the order of kMedia.
Result<std::array<int, 3>> estimateDiscs(const Context& ctx, const selection& chosen,
                                         const std::vector<programAsset>& programs) {
  // A plan made only for the estimate and closed when the function returns. The plan for the job
  // itself is prepared later, when the target folder is known.
  std::optional<sourcePlan> trial = TRY(scanSources(ctx, chosen.Paths, ""));
  const closedOnExit closeTrial(trial);
  TRY(planPortableNames(ctx, *trial));
  std::array<int, 3> discs{};
  for (std::size_t i = 0; i < kMedia.size(); ++i)
    discs[i] = TRY(estimateDiscCount(*trial, chosen.Mode == kPrivateMode, programs, kMedia[i]));
  return discs;
}

// A whole decimal number and nothing else around it.
std::optional<int> wholeNumber(std::string_view text) {
  // from_chars accepts neither leading spaces nor a plus sign, and the end test refuses anything
  // left over: "2" gives 2, while "2 ", "+2" and an empty text give nothing. A number too large
  // for int is refused as well.
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct mediumChoice {
  std::string Medium;
  int Sets = 0;
};

// Shows the estimates for one set and then checks the answer itself, without relying on the screen
// to send only the offered options.
Result<mediumChoice> chooseMedium(const flowUI& ui, const std::array<int, 3>& discs, std::string_view mode) {
  const formContent form{
      .Title = "Vyberte archivačné médium",
      .Text = sprintf("Špeciálne vybrané médiá na dlhodobé uloženie dát.\nArchivačné DVD 4,7 GB: približne %s; "
                      "čítanie v DVD alebo Blu-ray mechanike.\nArchivačné Blu-ray 25 GB: približne %s; potrebná "
                      "Blu-ray mechanika.\nArchivačné Blu-ray 100 GB: približne %s; potrebná mechanika s "
                      "podporou BDXL.\n\nPočty sú orientačné pre jednu sadu. Cena za rovnaký objem nezávisí od média. "
                      "Program pripraví archív na odovzdanie.",
                      counted(discs[0], kDiscNoun), counted(discs[1], kDiscNoun), counted(discs[2], kDiscNoun)),
      .Fields = {{.Key = "medium",
                  .Label = "Druh média",
                  .Kind = "choice",
                  .Value = "bd25",
                  .Options = {{.Value = "dvd", .Label = "Archivačné DVD 4,7 GB"},
                              {.Value = "bd25", .Label = "Archivačné Blu-ray 25 GB"},
                              {.Value = "bd100", .Label = "Archivačné Blu-ray 100 GB"}},
                  .Required = true},
                 {.Key = "sets",
                  .Label = "Počet úplných sád (kópií)",
                  .Kind = "choice",
                  .Value = "1",
                  .Options = {{.Value = "1", .Label = "1 sada"}, {.Value = "2", .Label = "2 úplné sady"}},
                  .Required = true}},
      .Actions = {primary(kContinue, formAction::kNext)}};
  const formResponse answer = TRY(showForm(ui.Screen, ui.Icon, form));

  const std::optional<int> sets = wholeNumber(answer.value("sets"));
  if (!sets || (*sets != 1 && *sets != 2)) return Error("Neplatný počet sád");
  const std::string medium = answer.value("medium");
  // Stays 0 when the medium is not in kMedia, so the single test below catches both an unknown
  // medium and an estimate without a disc.
  int estimate = 0;
  for (std::size_t i = 0; i < kMedia.size(); ++i)
    if (kMedia[i] == medium) estimate = discs[i];
  if (estimate < 1) return Error("Vyberte médium");
  // The limit counts the discs of all sets and may be reached exactly: 2 sets of 32 discs make 64
  // and pass, 2 sets of 33 make 66 and are refused.
  if (*sets * estimate > kMediaLimit)
    return Error(
        "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
        "dohodnite s NORVEX, s.r.o.");
  // The flow later sets Private by comparing with kPrivateMode alone. Without this test an unknown
  // mode would quietly produce an archive that is not private.
  if (mode != kPrivateMode && mode != kStandardMode) return Error("Vyberte ochranu údajov");
  return mediumChoice{.Medium = medium, .Sets = *sets};
}

// The portable names need the user's consent before anything is written under them.
Result<> approveNames(const flowUI& ui, const sourcePlan& plan) {
  // When no name has to change, there is nothing to consent to and the screen is skipped.
  if (plan.changes.empty()) return {};
  const std::string answer = TRY(ui.Screen(renameRequest(ui.Icon, plan.changes)));
  // Only the explicit approval counts; any other answer is treated as backing out and ends the
  // creation.
  if (answer != renameAnswer::kApprove) return errDialogCanceled;
  return {};
}

Result<> confirmSummary(const flowUI& ui, std::int64_t bytes, int sets, const fs::path& published) {
  const formContent form = creationSummaryForm(bytes, sets, published);
  TRY(showForm(ui.Screen, ui.Icon, form));
  return {};
}

// The error node that carries the unfinished job, whose text names the work folder and the cause.
const Error* unfinishedNode(const Error& err) {
  // Searches depth first, the error itself before its causes, so a job wrapped in further errors
  // is still found. The result points into the tree of err and must not be used after err is gone.
  if (err.payload<unfinishedJobError>() != nullptr) return &err;
  for (const Error& cause : err.causes())
    if (const Error* found = unfinishedNode(cause)) return found;
  return nullptr;
}

std::int64_t now(const createPlatform& platform) { return platform.Now ? platform.Now() : nowUnixSeconds(); }

// An interrupted creation is looked for first where the last ones were started.
void rememberParent(const createPlatform& platform, const fs::path& folder) {
  if (!platform.ChosenParents) return;
  // Erasing before appending keeps each folder once, with the newest at the end: after A and B,
  // choosing A again gives B, A.
  std::erase(*platform.ChosenParents, folder);
  platform.ChosenParents->push_back(folder);
}

// ChosenParents keeps the newest last, so it is read backwards: B, A becomes A, B. The platform's
// SearchPlaces may turn that list into its own; without one, just the chosen folders are searched.
std::vector<fs::path> searchPlaces(const createPlatform& platform) {
  std::vector<fs::path> newestFirst;
  if (platform.ChosenParents) newestFirst.assign(platform.ChosenParents->rbegin(), platform.ChosenParents->rend());
  return platform.SearchPlaces ? platform.SearchPlaces(newestFirst) : newestFirst;
}

// An unknown code is returned unchanged instead of failing, so a job with such a medium can still
// be described. That view points to the caller's text.
std::string_view mediumName(std::string_view medium) {
  if (medium == "dvd") return "DVD 4,7 GB";
  if (medium == "bd25") return "Blu-ray 25 GB";
  if (medium == "bd100") return "Blu-ray 100 GB";
  return medium;
}

// One unfinished creation as the form describes it: when and how it was started, how far it got,
// its work folder and where its archive will be published.
std::string jobDescription(std::size_t number, const unfinishedJob& job) {
  const creationCheckpoint& checkpoint = job.Checkpoint;
  return sprintf("%d. Začatá %s · %s · %s · %s · overené balíky: %d\nPracovný priečinok: %s\nVýsledok: %s",
                 static_cast<std::int64_t>(number), displayDate(checkpoint.Started),
                 checkpoint.Private ? "PRIVATE" : "STANDARD", mediumName(checkpoint.Medium),
                 counted(checkpoint.Sets, kSetNoun), static_cast<std::int64_t>(checkpoint.Completed.size()),
                 pathText(job.WorkFolder), pathText(job.Published));
}

// Begins in lower case because both forms of unfinishedChoice place it after the opening words of
// a sentence.
constexpr std::string_view kPickAdvice =
    "zvoľte „Vybrať priečinok…“ a vyberte priečinok, ktorý ste pri príprave zvolili v okne „Kam uložiť pracovný "
    "priečinok archívu?“, alebo priečinok CUSTODEX_… uvedený v súhrne pred vytvorením.";

// The unfinished creations to choose from, or, when none was found, the way to pick one.
formContent unfinishedChoice(const std::vector<unfinishedJob>& jobs) {
  // Picking a folder is the main action only when there is nothing to list; otherwise the form
  // leads with continuing the selected job.
  const uiAction choose{
      .Label = "Vybrať priečinok…", .Value = std::string(formAction::kChoose), .Primary = jobs.empty()};
  if (jobs.empty())
    return {.Title = "Pokračovať v rozpracovanej príprave",
            .Text =
                "Nenašli sme žiadnu rozpracovanú prípravu. Hľadali sme v domovskom priečinku a v priečinkoch "
                "priamo v ňom, pri programe a v priečinkoch zvolených na prípravu, odkedy program beží.\n\n"
                "Ak príprava zostala inde, " +
                std::string(kPickAdvice),
            .Actions = {choose}};

  std::string text =
      "Našli sme tieto rozpracované prípravy. Vyberte tú, v ktorej chcete pokračovať; overené balíky "
      "sa použijú znova.";
  uiField field{.Key = std::string(kJobKey), .Label = "Rozpracovaná príprava", .Kind = "choice", .Required = true};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // The number is the same in the text and in the option's label, so the user can match the
    // short label to the full description.
    text += "\n\n" + jobDescription(i + 1, jobs[i]);
    field.Options.push_back(
        {.Value = pathText(jobs[i].WorkFolder),
         .Label = sprintf("%d. začatá %s", static_cast<std::int64_t>(i + 1), displayDate(jobs[i].Checkpoint.Started))});
  }
  // The first job is selected in advance. front() needs at least one option, which the early
  // return for an empty list guarantees.
  field.Value = field.Options.front().Value;
  text += "\n\nAk tu vaša príprava nie je, " + std::string(kPickAdvice);
  return {.Title = "Pokračovať v rozpracovanej príprave",
          .Text = std::move(text),
          .Fields = {std::move(field)},
          .Actions = {choose, primary(kContinue, formAction::kNext)}};
}

// The work folder to continue: one of the unfinished creations found, or the one that a folder
// picked with the chooser leads to. A pick that leads nowhere is explained and the form comes back;
// backing out of the chooser returns to the form, backing out of the form ends the flow.
Result<fs::path> pickUnfinished(const flowUI& ui, const createPlatform& platform) {
  // Holds the jobs on offer. It is filled by the search at first and may later be replaced by what
  // a picked folder leads to.
  std::vector<unfinishedJob> offered;
  TRY(withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    reportProgress(report, {.Activity = "Hľadám rozpracované prípravy"});
    offered = TRY(findUnfinishedJobs(ctx, searchPlaces(platform)));
    return {};
  }));
  for (;;) {
    // Trimmed at the top of each pass because the list may have been replaced since the last one.
    // What is offered and what an answer is matched against are therefore the same jobs.
    if (offered.size() > kMostOffered) offered.resize(kMostOffered);
    const formResponse answer = TRY(showForm(ui.Screen, ui.Icon, unfinishedChoice(offered)));
    if (answer.Action == formAction::kNext) {
      // The answer is compared with the offered work folders through the same pathText that made
      // the option values. An answer that matches none of them shows the form again.
      for (const unfinishedJob& job : offered)
        if (pathText(job.WorkFolder) == answer.value(std::string(kJobKey))) return job.WorkFolder;
      continue;
    }
    if (answer.Action != formAction::kChoose) continue;
    const Result<std::string> picked =
        ui.Dialogs->chooseFolder(Context(), {.Title = std::string(kWorkFolderTitle), .Start = directoryStart()});
    if (!picked) {
      if (is(picked.error(), errDialogCanceled)) continue;
      return picked.error();
    }
    const Result<std::vector<unfinishedJob>> led = unfinishedJobsFrom(Context(), pathFromText(*picked));
    if (!led) {
      TRY(showErrorBox(ui, led.error().message()));
      continue;
    }
    // A single job is continued without another question. Any other number goes back to the form
    // as the new list: with three jobs in the picked folder, the user chooses among those three.
    if (led->size() == 1) return led->front().WorkFolder;
    offered = *led;
  }
}

// Steps 2 to 13 of a new creation, after the user chose to start one.
Result<> createNew(const flowUI& ui, const createPlatform& platform) {
  // Everything up to the folder chooser can be abandoned without a trace in the remembered
  // folders, as each TRY simply returns.
  const selection chosen = TRY(selectSources(ui));
  TRY(showVolume(ui, chosen.Bytes));

  // Both take a moment on a large selection; the dialog says what is happening meanwhile.
  heldPrograms programs;
  std::array<int, 3> discs{};
  TRY(withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    reportProgress(report, {.Activity = "Pripravujem programy na obnovu"});
    // The holder is declared outside this callback because the estimate and later the job both
    // need the programs. They are cleaned up when createNew returns.
    TRY(programs.obtain(platform, ctx));
    reportProgress(report, {.Activity = "Odhadujem počet diskov"});
    discs = TRY(estimateDiscs(ctx, chosen, programs.assets()));
    return {};
  }));
  const mediumChoice medium = TRY(chooseMedium(ui, discs, chosen.Mode));

  creationOptions options{.Private = chosen.Mode == kPrivateMode,
                          .Medium = medium.Medium,
                          .Sets = medium.Sets,
                          .Programs = programs.assets()};
  if (options.Private) {
    // Asked only for a private archive. The warning counts as acknowledged only once this form has
    // returned a password, so backing out never sets the flag.
    options.Passphrase = TRY(askPrivatePassword(ui.Screen, ui.Icon));
    options.WarningAcknowledged = true;
  }

  const std::string folder = TRY(ui.Dialogs->chooseFolder(
      Context(), {.Title = "Kam uložiť pracovný priečinok archívu?", .Start = directoryStart()}));
  // Remembered before the work begins, so a creation that is interrupted later can be found from
  // this folder by pickUnfinished.
  rememberParent(platform, pathFromText(folder));
  std::optional<sourcePlan> plan;
  // The handles close when the flow ends, also after a failed or cancelled job.
  const closedOnExit closePlan(plan);
  TRY(withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    // Assigned to the variable outside the callback, because the names form, the summary and the
    // job all use this plan after the progress dialog has closed.
    plan = TRY(preparePortableSources(ctx, chosen.Paths, pathFromText(folder), report));
    return {};
  }));
  TRY(approveNames(ui, *plan));
  // True only when there were changes, and approveNames has returned success for them by then;
  // with nothing to rename it stays false.
  options.NamesApproved = !plan->changes.empty();

  // The job's identity is drawn now, so the summary can show the very name it will be published
  // under.
  const std::int64_t started = now(platform);
  const std::string archiveID = TRY(platform.NewArchiveID ? platform.NewArchiveID() : randomID());
  // Made from the same start time and identifier that createResumableJob receives below. Drawing
  // either of them again for the job would break the match with the name shown in the summary.
  const std::string label = TRY(outputLabel(formatLocalTime(started), archiveID));
  TRY(confirmSummary(ui, plan->bytes, medium.Sets,
                     pathFromText(folder) / pathFromText(std::string(kPublishedPrefix) + label)));

  std::optional<jobResult> finished;
  const Result<> ran =
      withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
        // Filled only when the job succeeds. The error test after the dialog must therefore come
        // before the value is read.
        finished = TRY(createResumableJob(ctx, *plan, report, started, archiveID, options));
        return {};
      });
  // An unfinished job is explained to the user and then counts as handled, while other errors come
  // back to the caller unchanged.
  if (!ran) return explainUnfinished(ui, ran.error());
  return showFinishedCreation(ui, *finished, platform);
}

}  // namespace

Result<> createFlow(const flowUI& ui, const createPlatform& platform) {
  // Runs before the first form, so a problem with the programs shows up before the user has filled
  // in anything.
  if (platform.CheckPrograms) TRY(platform.CheckPrograms());
  const formResponse answer = TRY(showForm(ui.Screen, ui.Icon, creationStartForm()));
  if (answer.Action == formAction::kResume) return resumeCreationFlow(ui, platform);
  // Any answer besides resume and start is treated as backing out.
  if (answer.Action != formAction::kStart) return errDialogCanceled;

  return createNew(ui, platform);
}

// Also reached from createFlow when the user chooses to resume there. The medium, the sets and the
// protection are not asked again; the job is continued from its work folder.
Result<> resumeCreationFlow(const flowUI& ui, const createPlatform& platform) {
  const fs::path folder = TRY(pickUnfinished(ui, platform));
  const creationCheckpoint checkpoint = TRY(readCheckpoint(folder));

  secretText password;
  // The checkpoint is read first because it says whether a password is needed. For a standard
  // archive the password stays empty and no form is shown.
  if (checkpoint.Private) password = TRY(askRestorePassword(ui.Screen, ui.Icon));

  std::optional<jobResult> finished;
  const Result<> ran =
      withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
        reportProgress(report, {.Activity = "Pripravujem programy na obnovu"});
        // Unlike in createNew, the holder lives inside the callback: only resumeCreation uses the
        // programs, and they are cleaned up before the result is shown.
        heldPrograms programs;
        TRY(programs.obtain(platform, ctx));
        finished = TRY(resumeCreation(ctx, folder, password.view(), programs.assets(), report));
        return {};
      });
  if (!ran) return explainUnfinished(ui, ran.error());
  return showFinishedCreation(ui, *finished, platform);
}

Result<> explainUnfinished(const flowUI& ui, const Error& err) {
  const Error* unfinished = unfinishedNode(err);
  // Without an unfinished job in the error there is nothing to explain, so the original error goes
  // back whole, cancellation included.
  if (unfinished == nullptr) return err;
  const formContent form = unfinishedExplanationForm(unfinished->message());
  TRY(showForm(ui.Screen, ui.Icon, form));
  // Success means that the user has been told, so the caller does not report the same failure a
  // second time.
  return {};
}

Result<> showFinishedCreation(const flowUI& ui, const jobResult& result, const createPlatform& platform) {
  TRY(showCreationResult(ui, result, platform));
  // The result comes first, since the archive is finished. Work left behind is explained
  // afterwards in the same form that a failed job uses.
  if (const std::optional<Error> leftover = leftoverWorkError(result)) return explainUnfinished(ui, *leftover);
  return {};
}

Result<> showCreationResult(const flowUI& ui, const jobResult& result, const createPlatform& platform) {
  const formContent form{.Title = "Údaje sú pripravené na odovzdanie",
                         .Text = creationSummary(result),
                         .Actions = {{.Label = "Otvoriť priečinok", .Value = std::string(formAction::kOpen)},
                                     primary("Hotovo", formAction::kDone)}};
  // Opening the folder keeps the form on screen, so it can be done repeatedly; the loop ends with
  // "Hotovo", with backing out or with an error.
  for (;;) {
    const Result<formResponse> answer = showForm(ui.Screen, ui.Icon, form);
    if (!answer) {
      // The archive already exists, so closing this form counts as done and not as a cancelled
      // creation.
      if (is(answer.error(), errDialogCanceled)) return {};
      return answer.error();
    }
    if (answer->Action == formAction::kDone) return {};
    if (answer->Action == formAction::kOpen) TRY(platform.OpenFolder(pathFromText(result.Output)));
  }
}

}  // namespace custodex
