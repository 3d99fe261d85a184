/*
 * Leads the user through checking one or more media, with one verification session collecting the
 * results. checkFlow picks the first source and the reference, creates the session, then repeats
 * three steps: confirm, read, show the result. The result form either ends the flow or hands back
 * the next source, which goes round the same loop with the same session and reference. Forms and
 * dialogs report backing out as errDialogCanceled, and each helper decides whether that ends the
 * flow, returns to the previous form or counts as being done.
 */
#include "flows/check_flow.hpp"

#include <optional>
#include <string_view>

#include "base/ascii.hpp"
#include "base/context.hpp"
#include "base/dialog_canceled.hpp"
#include "base/format.hpp"
#include "base/version.hpp"
#include "platform/paths.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/screen_answers.hpp"
#include "ui/with_progress.hpp"
#include "verify/reference_validation.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verification_records.hpp"
#include "verify/verification_session.hpp"
#include "verify/verification_text.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// Shown on both the source form and the start form, so the promise reads the same in both places.
constexpr std::string_view kNoUnpacking = "Pri kontrole sa nevykonáva žiadne rozbaľovanie ani kopírovanie údajov.";
// Only so many drives get a button of their own; every drive is listed in the text.
constexpr std::size_t kDriveButtons = 3;

// Covers only backing out of a form or chooser. A reading stopped from the progress dialog can
// also end with errContextCanceled, which readMedium tests separately.
bool canceled(const Error& err) { return is(err, errDialogCanceled); }

// Success means that the box was shown, not that the reported problem went away. Only a failure of
// the dialog itself comes back as an error.
Result<> showErrorBox(const flowUI& ui, const std::string& text) {
  TRY(ui.Dialogs->showError(Context(), {.Title = programTitle(), .Text = text}));
  return {};
}

// The start form of one medium; errDialogCanceled when the user backs out.
Result<> confirmStart(const flowUI& ui, const verificationSession& run, const fs::path& source) {
  // The kind changes only the title. A source that is not optical goes through the same reading,
  // but the form announces it as diagnostics.
  const bool optical = run.sourceKind(source) == kSourceOptical;
  const formContent form{
      .Title = optical ? "Kontrola optického média" : "Kontrola priečinka – diagnostika",
      .Text = sprintf("Zdroj: %s\n\n%s", pathText(source), kNoUnpacking),
      .Actions = {{.Label = "Spustiť kontrolu", .Value = std::string(formAction::kStart), .Primary = true}},
  };
  // The form has a single action, so the answer itself is not looked at: a form that returns
  // without an error means start, and backing out travels up through TRY.
  TRY(showForm(ui.Screen, ui.Icon, form));
  return {};
}

// Reads one medium under the progress dialog. A reading that could not finish is said in an error
// box; a cancelled one needs no words. Either way the run has recorded the attempt.
Result<> readMedium(const flowUI& ui, verificationSession& run, const fs::path& source) {
  // The callback gets the context and the reporter of the progress dialog, so a cancellation there
  // reaches the check. The session is taken by a non-const reference because the check adds to it.
  const Result<> checked = withProgress(*ui.Dialogs, ui.Icon, [&](const Context& ctx, const progressFunc& report) {
    return run.check(ctx, source, report);
  });
  // A failed reading still returns success after its error box, so that checkFlow goes on to the
  // result form and the media read earlier stay available there.
  if (checked || is(checked.error(), errContextCanceled) || canceled(checked.error())) return {};
  return showErrorBox(ui, "Médium sa nepodarilo úplne prečítať.\n" + checked.error().message());
}

// Asks where to save the protocol and saves it; backing out of the chooser saves nothing. A folder
// that goes when the program ends (the portable program's runtime, our temporary folders) would
// take the protocol with it, after the person was told it was saved: such a choice is refused in
// words and the chooser asked again.
Result<> saveProtocol(const flowUI& ui, const verificationSession& run) {
  // Only a refused folder leads to another pass. Backing out, a failed save and a finished save
  // each leave the loop.
  for (;;) {
    const saveChoice choice{.Title = "Uložiť výsledok kontroly",
                            .Start = directoryStart(),
                            .ProposedName = verificationFilename(run.manifest),
                            .Filters = {{.Name = "JSON protokol", .Patterns = {"*.json"}}}};
    const Result<std::string> chosen = ui.Dialogs->chooseSaveFile(Context(), choice);
    if (!chosen) {
      // Backing out is success here, which brings the user back to the result form instead of
      // ending the whole check.
      if (canceled(chosen.error())) return {};
      return chosen.error();
    }
    std::string name = *chosen;
    // The test ignores case: "disk1" becomes "disk1.json", while "disk1.JSON" stays as it is.
    if (!endsWithIgnoringCase(name, ".json")) name += ".json";
    const fs::path target = pathFromText(name);
    // This comes before the save, so a refused choice leaves no file behind.
    if (removedWithProgram(target)) {
      TRY(showErrorBox(ui, sprintf("Do priečinka %s sa výsledok nedá uložiť: je to dočasný priečinok programu, ktorý "
                                   "sa po skončení programu vymaže aj so všetkým, čo obsahuje.\n\nVyberte priečinok, "
                                   "ktorý zostane, napríklad domovský priečinok alebo USB kľúč.",
                                   pathText(target.parent_path()))));
      continue;
    }
    // A failed save is told in an error box and then counts as handled. The result form comes
    // back, and the user can choose another place from there.
    if (const Result<> saved = run.save(target); !saved) return showErrorBox(ui, saved.error().message());
    TRY(ui.Dialogs->showInfo(
        Context(), {.Title = programTitle(), .Text = "Výsledok kontroly bol uložený. Nič sa neodoslalo na internet."}));
    return {};
  }
}

// The result form, shown until the user leaves it (no next source) or offers another medium.
Result<std::optional<fs::path>> resultHub(const flowUI& ui, const verificationSession& run,
                                          const checkPlatform& platform) {
  // Each pass builds the form anew from the session. The loop goes round again after a save and
  // after a source chooser that the user backed out of.
  for (;;) {
    const verificationResult result = run.result();
    std::string text = verificationText(result);
    if (!run.accessAdvice.empty()) text += "\n\n" + run.accessAdvice;
    // The invitation to insert another disc appears only while the summary is incomplete, but the
    // button for another medium stays on the form in both cases.
    if (!result.Summary.Complete)
      text += "\n\nVložte ďalší disk; poradie je ľubovoľné. Opakovaná kontrola nahradí výsledok toho istého média.";
    const formContent form{
        .Title = "Výsledok kontroly archívu",
        .Text = std::move(text),
        .Actions = {{.Label = "Ďalšie / opakované médium", .Value = std::string(formAction::kNext)},
                    {.Label = "Uložiť výsledok kontroly", .Value = std::string(formAction::kSave), .Primary = true},
                    {.Label = "Hotovo", .Value = std::string(formAction::kDone)}},
    };
    const Result<formResponse> answer = showForm(ui.Screen, ui.Icon, form);
    if (!answer) {
      // Closing the result form means the same as "Hotovo": an empty optional, which checkFlow
      // takes as the normal end.
      if (canceled(answer.error())) return std::optional<fs::path>();
      return answer.error();
    }
    if (answer->Action == formAction::kDone) return std::optional<fs::path>();
    if (answer->Action == formAction::kNext) {
      Result<fs::path> next = chooseVerificationSource(ui, platform.Drives);
      if (next) return std::optional<fs::path>(std::move(*next));
      // Backing out of the chooser only drops the wish for another medium. Passing the error on
      // would end the check and take the unsaved results with it.
      if (canceled(next.error())) continue;
      return next.error();
    }
    // Whatever is neither done nor next is taken as save. Afterwards the loop shows the result
    // again, so the user can save once more or go on.
    TRY(saveProtocol(ui, run));
  }
}

}  // namespace

// Each drive button carries the drive's root path as its action value, so the answer is either
// kBrowse or directly the chosen path. An empty drives function counts as no drives found.
Result<fs::path> chooseVerificationSource(const flowUI& ui, const opticalDrivesFunc& drives) {
  const std::vector<fs::path> found = drives ? drives() : std::vector<fs::path>();
  formContent form{.Title = "Skontrolovať archív", .Text = std::string(kNoUnpacking) + "\n\n"};
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::string root = pathText(found[i]);
    form.Text += sprintf("Mechanika %d: %s\n", i + 1, root);
    // With four drives the text lists "Mechanika 1" to "Mechanika 4", but only the first three get
    // buttons; the fourth is reached through the folder chooser. The first drive is the primary
    // action.
    if (i < kDriveButtons)
      form.Actions.push_back({.Label = sprintf("Mechanika %d", i + 1), .Value = root, .Primary = i == 0});
  }
  if (found.empty())
    form.Text +=
        "Prístupné optické médium sa nenašlo. Vložte a pripojte disk, potom vyberte jeho koreňový priečinok. "
        "Priečinok na pevnom disku alebo USB sa označí ako diagnostika.\n";
  // Browsing is primary only when no drive was found. Otherwise the first drive button is, so the
  // form has exactly one primary action in either case.
  form.Actions.push_back(
      {.Label = "Vybrať umiestnenie…", .Value = std::string(formAction::kBrowse), .Primary = found.empty()});

  const formResponse answer = TRY(showForm(ui.Screen, ui.Icon, form));
  // Every action other than kBrowse is read as a path, so a new button on this form needs its own
  // test before this line.
  if (answer.Action != formAction::kBrowse) return pathFromText(answer.Action);
  const std::string folder =
      TRY(ui.Dialogs->chooseFolder(Context(), {.Title = "Vyberte disk alebo priečinok", .Start = directoryStart()}));
  return pathFromText(folder);
}

Result<checkReference> selectCheckReference(const flowUI& ui, const fs::path& source) {
  // A reference found for the source is used without asking, and its origin records that it was
  // not picked by hand.
  if (fs::path found = automaticReference(source); !found.empty())
    return checkReference{.Path = std::move(found), .Origin = std::string(kOriginAutomatic)};

  const formContent form{
      .Title = "Referencia pred napálením",
      .Text =
          "Vyberte predzapisova-referencia.json z pracovného priečinka alebo USB. Stačí raz pre celú zákazku.\n\n"
          "Bez nej možno vykonať diagnostické čítanie proti súčtom z média. Taká kontrola nepreukáže zhodu s "
          "prípravou pred napálením.",
      .Actions = {{.Label = "Vybrať referenciu…", .Value = std::string(formAction::kSelect), .Primary = true},
                  {.Label = "Bez referencie – diagnostika", .Value = std::string(formAction::kDiagnostic)}},
  };
  const formResponse answer = TRY(showForm(ui.Screen, ui.Icon, form));
  // Path stays empty here, which is how a diagnostic check without a reference is expressed to the
  // session.
  if (answer.Action == formAction::kDiagnostic) return checkReference{.Origin = std::string(kOriginUnavailable)};
  const std::string file = TRY(ui.Dialogs->chooseFile(
      Context(), {.Title = "Vyberte predzápisovú referenciu",
                  .Start = directoryStart(),
                  .Filters = {{.Name = "Predzápisová referencia JSON", .Patterns = {"*.json"}}}}));
  // The file is not opened or judged here; its path goes to newVerificationSession together with
  // the origin.
  return checkReference{.Path = pathFromText(file), .Origin = std::string(kOriginSelected)};
}

Result<> checkFlow(const flowUI& ui, const checkPlatform& platform) {
  fs::path source = TRY(chooseVerificationSource(ui, platform.Drives));
  // Asked once, for the first source. Later media are checked against the same reference, because
  // the session is created with it before the loop.
  const checkReference reference = TRY(selectCheckReference(ui, source));
  // One run for every medium offered, so that the results of the media accumulate.
  verificationSession run = TRY(newVerificationSession(source, reference.Path, reference.Origin, platform.SourceKind));
  for (;;) {
    TRY(confirmStart(ui, run, source));
    TRY(readMedium(ui, run, source));
    const std::optional<fs::path> next = TRY(resultHub(ui, run, platform));
    // No next source is the regular way out and counts as success, also when some of the media
    // were never offered.
    if (!next) return {};
    source = *next;
  }
}

}  // namespace custodex
