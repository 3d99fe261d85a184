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
#include "flows/creation_summary.hpp"
#include "flows/forget_secret.hpp"
#include "media/web_export.hpp"
#include "names/portable_names.hpp"
#include "names/source_scan.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"
#include "ui/password_forms.hpp"
#include "ui/with_progress.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kContinue = "Pokračovať →";
constexpr std::string_view kStart = "start";
constexpr std::string_view kResume = "resume";
constexpr std::string_view kNext = "next";
constexpr std::string_view kFiles = "files";
constexpr std::string_view kFolder = "folder";
constexpr std::string_view kRemove = "remove";
constexpr std::string_view kOpen = "open";
constexpr std::string_view kDone = "done";
constexpr std::string_view kApproved = "Schváliť úpravy";

constexpr std::string_view kPrivateMode = "private";
constexpr std::string_view kStandardMode = "standard";
constexpr std::array<std::string_view, 3> kMedia = {"dvd", "bd25", "bd100"};
// All sets together may take at most this many media.
constexpr int kMediaLimit = 64;

bool canceled(const Error& err) { return is(err, errDialogCanceled) || is(err, errContextCanceled); }

// Overwrites a secret and lets its memory go when the flow leaves the scope, so that the password
// typed for an archive does not outlive the flow that needed it.
class wipedOnExit {
 public:
  explicit wipedOnExit(std::string& secret) : secret_(secret) {}
  wipedOnExit(const wipedOnExit&) = delete;
  wipedOnExit& operator=(const wipedOnExit&) = delete;
  ~wipedOnExit() { forgetSecret(secret_); }

 private:
  std::string& secret_;
};

// The recovery programs of one creation, cleaned up once when the holder goes, however it goes.
class heldPrograms {
 public:
  heldPrograms() = default;
  heldPrograms(const heldPrograms&) = delete;
  heldPrograms& operator=(const heldPrograms&) = delete;
  ~heldPrograms() {
    if (set_ && set_->Cleanup) set_->Cleanup();
  }

  Result<> obtain(const createPlatform& platform, const Context& ctx) {
    set_ = TRY(platform.Programs(ctx));
    return {};
  }
  const std::vector<programAsset>& assets() const { return set_->Assets; }

 private:
  std::optional<recoveryProgramSet> set_;
};

// Closes a scanned selection's folder handles when the flow leaves the scope.
class closedOnExit {
 public:
  explicit closedOnExit(std::optional<sourcePlan>& plan) : plan_(plan) {}
  closedOnExit(const closedOnExit&) = delete;
  closedOnExit& operator=(const closedOnExit&) = delete;
  ~closedOnExit() {
    if (plan_) plan_->close();
  }

 private:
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
  std::vector<std::string> Paths;
  std::int64_t Bytes = 0;
  std::string Mode = std::string(kPrivateMode);
};

formContent sourcesForm(const selection& chosen) {
  return {.Title = "Vyberte údaje",
          .Text = sprintf("Vybrané zdrojové údaje: %s (%d bajtov)\nPridajte súbory alebo celé priečinky. Rozdelenie "
                          "archívu zabezpečí program.",
                          decimalVolume(chosen.Bytes), chosen.Bytes),
          .Fields = {{.Key = "mode",
                      .Label = "Ochrana údajov",
                      .Kind = "choice",
                      .Value = chosen.Mode,
                      .Options = {{.Value = std::string(kPrivateMode), .Label = "PRIVATE – šifrovaný, s heslom"},
                                  {.Value = std::string(kStandardMode), .Label = "STANDARD – bez šifrovania"}},
                      .Required = true}},
          .Actions = {{.Label = "Pridať súbory", .Value = std::string(kFiles)},
                      {.Label = "Pridať priečinok", .Value = std::string(kFolder)},
                      {.Label = "Odobrať posledný", .Value = std::string(kRemove)},
                      primary(kContinue, kNext)},
          .Sources = chosen.Paths};
}

// The paths a chooser adds: none when the user cancelled it.
Result<std::vector<std::string>> choosePaths(const flowUI& ui, std::string_view action) {
  Result<std::vector<std::string>> chosen = std::vector<std::string>();
  if (action == kFiles) {
    chosen = ui.Dialogs->chooseFiles(Context(), {.Title = "Vyberte zdrojové súbory", .Start = directoryStart()});
  } else {
    const Result<std::string> folder =
        ui.Dialogs->chooseFolder(Context(), {.Title = "Vyberte zdrojový priečinok", .Start = directoryStart()});
    if (folder) chosen = std::vector<std::string>{*folder};
    else chosen = std::unexpected(folder.error());
  }
  if (!chosen && is(chosen.error(), errDialogCanceled)) return std::vector<std::string>();
  return chosen;
}

// Measures a changed selection under the progress dialog; the scan's handles are closed at once.
Result<std::int64_t> measureSelection(const flowUI& ui, const std::string& icon, const std::vector<std::string>& paths) {
  if (paths.empty()) return 0;
  std::int64_t bytes = 0;
  TRY(withProgress(*ui.Dialogs, icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    sourcePlan scanned = TRY(scanSources(ctx, paths, "", report));
    bytes = scanned.bytes;
    scanned.close();
    return {};
  }));
  return bytes;
}

// The sources form, again after every change, until the user goes on with a selection.
Result<selection> selectSources(const flowUI& ui, const std::string& icon) {
  selection chosen;
  for (;;) {
    const formResponse answer = TRY(showForm(ui.Screen, icon, sourcesForm(chosen)));
    chosen.Mode = answer.value("mode");
    if (answer.Action == kNext) {
      if (!chosen.Paths.empty()) return chosen;
      continue;
    }
    if (answer.Action != kFiles && answer.Action != kFolder && answer.Action != kRemove) continue;

    std::vector<std::string> changed = chosen.Paths;
    if (answer.Action == kRemove) {
      if (!changed.empty()) changed.pop_back();
    } else {
      const std::vector<std::string> added = TRY(choosePaths(ui, answer.Action));
      changed.insert(changed.end(), added.begin(), added.end());
    }
    const Result<std::int64_t> measured = measureSelection(ui, icon, changed);
    if (!measured) {
      // The change that failed is dropped. A scan the user stopped needs no explanation.
      if (!canceled(measured.error())) TRY(showErrorBox(ui, measured.error().message()));
      continue;
    }
    chosen.Paths = std::move(changed);
    chosen.Bytes = *measured;
  }
}

Result<> showVolume(const flowUI& ui, const std::string& icon, std::int64_t bytes) {
  const formContent form{
      .Title = "Veľkosť vybraných údajov",
      .Text = sprintf("Zdrojové údaje: %s (%d bajtov)\n\n%s\n\nPo vytvorení zobrazíme aj presný objem archívnych "
                      "balíkov. Ten je rozhodujúci pre evidenciu na webe.",
                      decimalVolume(bytes), bytes, volumeNotice(bytes)),
      .Actions = {primary(kContinue, kNext)}};
  TRY(showForm(ui.Screen, icon, form));
  return {};
}

// The discs of one set for each medium, in the order of kMedia.
Result<std::array<int, 3>> estimateDiscs(const selection& chosen, const std::vector<programAsset>& programs) {
  std::optional<sourcePlan> trial = TRY(scanSources(Context(), chosen.Paths, ""));
  const closedOnExit closeTrial(trial);
  TRY(planPortableNames(Context(), *trial));
  std::array<int, 3> discs{};
  for (std::size_t i = 0; i < kMedia.size(); ++i)
    discs[i] = TRY(estimateDiscCount(*trial, chosen.Mode == kPrivateMode, programs, kMedia[i]));
  return discs;
}

// A whole decimal number and nothing else around it.
std::optional<int> wholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct mediumChoice {
  std::string Medium;
  int Sets = 0;
};

Result<mediumChoice> chooseMedium(const flowUI& ui, const std::string& icon, const std::array<int, 3>& discs,
                                  std::string_view mode) {
  const formContent form{
      .Title = "Vyberte archivačné médium",
      .Text = sprintf("Špeciálne vybrané médiá na dlhodobé uloženie dát.\nArchivačné DVD 4,7 GB: približne %d diskov; "
                      "čítanie v DVD alebo Blu-ray mechanike.\nArchivačné Blu-ray 25 GB: približne %d diskov; potrebná "
                      "Blu-ray mechanika.\nArchivačné Blu-ray 100 GB: približne %d diskov; potrebná mechanika s "
                      "podporou BDXL.\n\nPočty sú orientačné pre jednu sadu. Cena za rovnaký objem nezávisí od média. "
                      "Program pripraví archív na odovzdanie.",
                      discs[0], discs[1], discs[2]),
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
      .Actions = {primary(kContinue, kNext)}};
  const formResponse answer = TRY(showForm(ui.Screen, icon, form));

  const std::optional<int> sets = wholeNumber(answer.value("sets"));
  if (!sets || (*sets != 1 && *sets != 2)) return Error("Neplatný počet sád");
  const std::string medium = answer.value("medium");
  int estimate = 0;
  for (std::size_t i = 0; i < kMedia.size(); ++i)
    if (kMedia[i] == medium) estimate = discs[i];
  if (estimate < 1) return Error("Vyberte médium");
  if (*sets * estimate > kMediaLimit)
    return Error(
        "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
        "dohodnite s NORVEX, s.r.o.");
  if (mode != kPrivateMode && mode != kStandardMode) return Error("Vyberte ochranu údajov");
  return mediumChoice{.Medium = medium, .Sets = *sets};
}

// The portable names need the user's consent before anything is written under them.
Result<> approveNames(const flowUI& ui, const std::string& icon, const sourcePlan& plan) {
  if (plan.changes.empty()) return {};
  const std::string answer = TRY(showScreen(ui.Screen, "rename", icon, std::nullopt, plan.changes));
  if (answer != kApproved) return errDialogCanceled;
  return {};
}

Result<> confirmSummary(const flowUI& ui, const std::string& icon, std::int64_t bytes, int sets,
                        const fs::path& published) {
  const formContent form{
      .Title = "Pripravené na vytvorenie",
      .Text = sprintf("Zdrojové údaje: %s\nPočet sád: %d\n\nPracovný výsledok:\n%s\n\nOdovzdajte celý pripravený "
                      "priečinok. Po prerušení možno v tejto príprave pokračovať.",
                      decimalVolume(bytes), sets, pathText(published)),
      .Actions = {primary("Vytvoriť archív", kStart)}};
  TRY(showForm(ui.Screen, icon, form));
  return {};
}

// The error node that carries the unfinished job, whose text names the work folder and the cause.
const Error* unfinishedNode(const Error& err) {
  if (err.payload<unfinishedJobError>() != nullptr) return &err;
  for (const Error& cause : err.causes())
    if (const Error* found = unfinishedNode(cause)) return found;
  return nullptr;
}

std::int64_t now(const createPlatform& platform) { return platform.Now ? platform.Now() : nowUnixSeconds(); }

// Steps 2 to 13 of a new creation, after the user chose to start one.
Result<> createNew(const flowUI& ui, const std::string& icon, const createPlatform& platform, std::string& password) {
  const selection chosen = TRY(selectSources(ui, icon));
  TRY(showVolume(ui, icon, chosen.Bytes));

  heldPrograms programs;
  TRY(withProgress(*ui.Dialogs, icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    reportProgress(report, {.Activity = "Pripravujem programy na obnovu"});
    return programs.obtain(platform, ctx);
  }));
  const std::array<int, 3> discs = TRY(estimateDiscs(chosen, programs.assets()));
  const mediumChoice medium = TRY(chooseMedium(ui, icon, discs, chosen.Mode));

  creationOptions options{.Private = chosen.Mode == kPrivateMode,
                          .Medium = medium.Medium,
                          .Sets = medium.Sets,
                          .Programs = programs.assets()};
  const wipedOnExit wipeOptions(options.Passphrase);
  if (options.Private) {
    password = TRY(askPrivatePassword(ui.Screen, icon));
    options.Passphrase = password;
    options.WarningAcknowledged = true;
  }

  const std::string folder =
      TRY(ui.Dialogs->chooseFolder(Context(), {.Title = "Kam uložiť pracovný priečinok archívu?", .Start = directoryStart()}));
  std::optional<sourcePlan> plan;
  // The handles close when the flow ends, also after a failed or cancelled job.
  const closedOnExit closePlan(plan);
  TRY(withProgress(*ui.Dialogs, icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    plan = TRY(preparePortableSources(ctx, chosen.Paths, pathFromText(folder), report));
    return {};
  }));
  TRY(approveNames(ui, icon, *plan));
  options.NamesApproved = !plan->changes.empty();

  // The job's identity is drawn now, so the summary can show the very name it will be published
  // under.
  const std::int64_t started = now(platform);
  const std::string archiveID = TRY(platform.NewArchiveID ? platform.NewArchiveID() : randomID());
  const std::string label = TRY(outputLabel(formatLocalTime(started), archiveID));
  TRY(confirmSummary(ui, icon, plan->bytes, medium.Sets, pathFromText(folder) / (std::string(kPublishedPrefix) + label)));

  std::optional<jobResult> finished;
  const Result<> ran = withProgress(*ui.Dialogs, icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    finished = TRY(createResumableJob(ctx, *plan, report, started, archiveID, options));
    return {};
  });
  if (!ran) return explainUnfinished(ui, icon, ran.error());
  return showFinishedCreation(ui, icon, *finished, platform);
}

}  // namespace

Result<> createFlow(const flowUI& ui, const std::string& icon, const createPlatform& platform) {
  const formContent start{
      .Actions = {primary(kContinue, kStart),
                  {.Label = "Pokračovať v rozpracovanej príprave", .Value = std::string(kResume)}}};
  const formResponse answer = TRY(showForm(ui.Screen, icon, start));
  if (answer.Action == kResume) return resumeCreationFlow(ui, icon, platform);
  if (answer.Action != kStart) return errDialogCanceled;

  std::string password;
  const wipedOnExit wipe(password);
  return createNew(ui, icon, platform, password);
}

Result<> resumeCreationFlow(const flowUI& ui, const std::string& icon, const createPlatform& platform) {
  const std::string chosen = TRY(
      ui.Dialogs->chooseFolder(Context(), {.Title = "Vyberte rozpracovaný pracovný priečinok", .Start = directoryStart()}));
  const fs::path folder = pathFromText(chosen);
  const creationCheckpoint checkpoint = TRY(readCheckpoint(folder));

  std::string password;
  const wipedOnExit wipe(password);
  if (checkpoint.Private) password = TRY(askRestorePassword(ui.Screen, icon));

  std::optional<jobResult> finished;
  const Result<> ran = withProgress(*ui.Dialogs, icon, [&](const Context& ctx, const progressFunc& report) -> Result<> {
    reportProgress(report, {.Activity = "Pripravujem programy na obnovu"});
    heldPrograms programs;
    TRY(programs.obtain(platform, ctx));
    finished = TRY(resumeCreation(ctx, folder, password, programs.assets(), report));
    return {};
  });
  if (!ran) return explainUnfinished(ui, icon, ran.error());
  return showFinishedCreation(ui, icon, *finished, platform);
}

Result<> explainUnfinished(const flowUI& ui, const std::string& icon, const Error& err) {
  const Error* unfinished = unfinishedNode(err);
  if (unfinished == nullptr) return err;
  const formContent form{.Title = "Príprava zostala rozpracovaná",
                         .Text = unfinished->message(),
                         .Warning = "Pred odovzdaním dokončite prípravu.",
                         .Actions = {primary("Späť na úvod", kDone)}};
  TRY(showForm(ui.Screen, icon, form));
  return {};
}

Result<> showFinishedCreation(const flowUI& ui, const std::string& icon, const jobResult& result,
                              const createPlatform& platform) {
  TRY(showCreationResult(ui, icon, result, platform));
  if (const std::optional<Error> leftover = leftoverWorkError(result)) return explainUnfinished(ui, icon, *leftover);
  return {};
}

Result<> showCreationResult(const flowUI& ui, const std::string& icon, const jobResult& result,
                            const createPlatform& platform) {
  const formContent form{.Title = "Údaje sú pripravené na odovzdanie",
                         .Text = creationSummary(result),
                         .Actions = {{.Label = "Otvoriť priečinok", .Value = std::string(kOpen)},
                                     primary("Hotovo", kDone)}};
  for (;;) {
    const Result<formResponse> answer = showForm(ui.Screen, icon, form);
    if (!answer) {
      if (is(answer.error(), errDialogCanceled)) return {};
      return answer.error();
    }
    if (answer->Action == kDone) return {};
    if (answer->Action == kOpen) TRY(platform.OpenFolder(pathFromText(result.Output)));
  }
}

}  // namespace custodex
