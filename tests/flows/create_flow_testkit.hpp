// Helpers of the creation flow walks: the requests and dialogs the user should meet, written out
// from the product's texts, and a scene of small real sources, an output folder, a distribution of
// recovery programs and the scripted screen and dialogs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/time.hpp"
#include "base/version.hpp"
#include "create/interrupted_creation.hpp"
#include "create/output_label.hpp"
#include "create/unfinished_jobs.hpp"
#include "create/work_folder.hpp"
#include "flows/create_flow.hpp"
#include "flows/creation_summary.hpp"
#include "media/web_export.hpp"
#include "package/job_manifest.hpp"
#include "platform/paths.hpp"
#include "testing/distribution.hpp"
#include "testing/files.hpp"
#include "testing/scratch.hpp"
#include "testing/scripted_dialogs.hpp"
#include "testing/scripted_screen.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/display_date.hpp"

namespace custodex::createflowtest {

namespace fs = std::filesystem;
using testing::dialogCall;
using testing::dialogKind;
using testing::progressScript;
using testing::writeFile;

// The path goes into flowUI through rig::ui() and comes back in the expected forms and progress
// dialog. The testkit compares it as text and puts no file there.
inline constexpr std::string_view kIcon = "/tmp/ikona/mark.png";
// platform() hands this fixed time to the flow as its clock, and expectedLabel() formats the same
// value, so the name of the output folder can be predicted.
inline constexpr std::int64_t kNow = 1'767'225'600;  // 2026-01-01T00:00:00Z
// NewArchiveID returns this for every creation, so two creations in one rig share the identifier,
// and with the fixed clock they share the label too.
inline constexpr std::string_view kArchiveID = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kContinue = "Pokračovať →";

// ---- what the user should see ----------------------------------------------------------------

inline screenRequest form(std::string title, std::string text, std::vector<uiAction> actions) {
  // Fills in what the forms have in common. Fields, Warning and Sources stay at their defaults
  // here, and the builders below set them on the returned request when their form has them.
  return {.Kind = "form",
          .Version = buildVersionText(),
          .Company = "NORVEX, s.r.o.",
          .Icon = std::string(kIcon),
          .Title = std::move(title),
          .Text = std::move(text),
          .Actions = std::move(actions)};
}

// Value is what the reply must name in answer(), while Label is only what the user reads. Primary
// marks the default button and has to be asked for explicitly.
inline uiAction action(std::string label, std::string value, bool primary = false) {
  return {.Label = std::move(label), .Value = std::move(value), .Primary = primary};
}

// A new preparation or the continuation of an interrupted one, each explained.
inline const std::string kStartText =
    "„Pokračovať →“ začne novú prípravu archívu. Vyberiete údaje a ich ochranu, médium, počet sád a priečinok, do "
    "ktorého program archív pripraví. Program potom vytvorí a overí archívne balíky a pripraví priečinky diskov na "
    "napálenie.\n\n„Pokračovať v rozpracovanej príprave“ dokončí prípravu, ktorá sa prerušila (zrušením, výpadkom "
    "počítača alebo zatvorením programu). Program ponúkne rozpracované prípravy, ktoré nájde, a overené balíky "
    "použije znova.";

// The values "start" and "resume" select the branch of the flow; selectBoth() answers this form
// with "start".
inline screenRequest startForm() {
  return form("Vytvoriť archív", kStartText,
              {action(std::string(kContinue), "start", true), action("Pokračovať v rozpracovanej príprave", "resume")});
}

// The byte count appears twice, rounded by decimalVolume and exact, so both wordings are checked.
// The mode is the preselected protection, which after the first answer is the one the user chose
// before.
inline screenRequest sourcesForm(const std::vector<std::string>& paths, std::int64_t bytes, const std::string& mode) {
  screenRequest r = form("Vyberte údaje",
                         sprintf("Vybrané zdrojové údaje: %s (%d bajtov)\nPridajte súbory alebo celé priečinky. "
                                 "Rozdelenie archívu zabezpečí program.",
                                 decimalVolume(bytes), bytes),
                         {action("Pridať súbory", "files"), action("Pridať priečinok", "folder"),
                          action("Odobrať posledný", "remove"), action(std::string(kContinue), "create", true)});
  r.Fields = {{.Key = "mode",
               .Label = "Ochrana údajov",
               .Kind = "choice",
               .Value = mode,
               .Options = {{"private", "PRIVATE – šifrovaný, s heslom"}, {"standard", "STANDARD – bez šifrovania"}},
               .Required = true}};
  // Assigned even when the list is empty: a sources form with nothing chosen carries an empty
  // list, which is different from the other forms, where Sources is not set at all.
  r.Sources = paths;
  return r;
}

// Goes between the source size and the closing paragraph of volumeForm(), separated from both by a
// blank line.
inline const std::string kPlainNotice =
    "Objem archívu môžete doplniť alebo opraviť cez súkromný odkaz v potvrdzovacom e-maile. Pri prevzatí ho zmeriame "
    "a cenu s vami potvrdíme.";

// The figure is the total of the source files, 3500 bytes for the usual selection of rig, not the
// size of the finished packages.
inline screenRequest volumeForm(std::int64_t bytes) {
  return form("Veľkosť vybraných údajov",
              sprintf("Zdrojové údaje: %s (%d bajtov)\n\n%s\n\nPo vytvorení zobrazíme aj presný objem archívnych "
                      "balíkov. Ten je rozhodujúci pre evidenciu na webe.",
                      decimalVolume(bytes), bytes, kPlainNotice),
              {action(std::string(kContinue), "next", true)});
}

// The estimates as the form words them: "1 disk", "2 disky", "5 diskov".
inline screenRequest mediumForm(const std::string& dvd, const std::string& bd25, const std::string& bd100) {
  // The three estimates are plain strings of the same type, so the compiler does not notice
  // swapped arguments; the order is DVD, 25 GB, 100 GB.
  screenRequest r = form(
      "Vyberte archivačné médium",
      sprintf("Špeciálne vybrané médiá na dlhodobé uloženie dát.\nArchivačné DVD 4,7 GB: približne %s; čítanie "
              "v DVD alebo Blu-ray mechanike.\nArchivačné Blu-ray 25 GB: približne %s; potrebná Blu-ray "
              "mechanika.\nArchivačné Blu-ray 100 GB: približne %s; potrebná mechanika s podporou BDXL.\n\n"
              "Počty sú orientačné pre jednu sadu. Cena za rovnaký objem nezávisí od média. Program pripraví archív "
              "na odovzdanie.",
              dvd, bd25, bd100),
      {action(std::string(kContinue), "next", true)});
  // The form starts with "bd25" and one set. The keys "medium" and "sets" are the ones
  // volumeAndMedium() answers, and the number of sets travels as text, not as a number.
  r.Fields = {{.Key = "medium",
               .Label = "Druh média",
               .Kind = "choice",
               .Value = "bd25",
               .Options = {{"dvd", "Archivačné DVD 4,7 GB"},
                           {"bd25", "Archivačné Blu-ray 25 GB"},
                           {"bd100", "Archivačné Blu-ray 100 GB"}},
               .Required = true},
              {.Key = "sets",
               .Label = "Počet úplných sád (kópií)",
               .Kind = "choice",
               .Value = "1",
               .Options = {{"1", "1 sada"}, {"2", "2 úplné sady"}},
               .Required = true}};
  return r;
}

// The button's value is "continue", unlike the "next" of the volume and medium forms, so a
// scripted reply has to press that name.
inline screenRequest newPasswordForm() {
  screenRequest r = form("PRIVATE – ochrana heslom", "Heslo zadáva vlastník údajov. Obe hodnoty musia byť rovnaké.",
                         {action("Potvrdiť heslo →", "continue", true)});
  r.Warning =
      "DÔLEŽITÉ UPOZORNENIE – STRATA HESLA\n\nPri zabudnutí alebo strate hesla ho ani spoločnosť NORVEX, s.r.o., ani "
      "program CUSTODEX nedokážu zistiť, obnoviť ani resetovať. Bez správneho hesla nie je možné dešifrovať ani "
      "obnoviť údaje z vášho šifrovaného archívu.\n\nSTRATA HESLA = TRVALÁ STRATA PRÍSTUPU K ÚDAJOM V ARCHÍVE.\n\n"
      "Heslo si bezpečne uschovajte, ideálne oddelene od archivačného disku.";
  // The checkbox holds its state as the text "false". The two password fields have no initial
  // value, so the expected form also states that nothing is prefilled.
  r.Fields = {
      {.Key = "ack",
       .Label = "Rozumiem, že pri strate hesla nebude možné obnoviť prístup k údajom v tomto šifrovanom archíve.",
       .Kind = "check",
       .Value = "false",
       .Required = true},
      {.Key = "password", .Label = "Heslo", .Kind = "password", .Required = true},
      {.Key = "repeat", .Label = "Heslo ešte raz", .Kind = "password", .Required = true}};
  return r;
}

// Asks for an existing password once, without the acknowledgement and the repeated entry of
// newPasswordForm().
inline screenRequest unlockForm() {
  screenRequest r = form("Odomknúť archív",
                         "Ani spoločnosť NORVEX, s.r.o., ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho "
                         "obnoviť. Bez správneho hesla nie je možné dešifrovať údaje.",
                         {action("Pokračovať →", "continue", true)});
  r.Fields = {{.Key = "password", .Label = "Heslo k archívu", .Kind = "password", .Required = true}};
  return r;
}

// Built without form() because its kind is "rename" and it has neither title nor text; the
// proposed changes take their place. The label is compared exactly, including the two spaces
// before the arrow.
inline screenRequest renameScreen(std::vector<nameChange> changes) {
  return {.Kind = "rename",
          .Version = buildVersionText(),
          .Company = "NORVEX, s.r.o.",
          .Icon = std::string(kIcon),
          .Changes = std::move(changes),
          .Actions = {action("Schváliť úpravy  →", "approve", true)}};
}

// Derived through the product's own outputLabel() from the fixed time and identifier. The time is
// formatted as local time, so the text depends on the time zone of the machine and must not be
// written out as a literal.
inline std::string expectedLabel() { return *outputLabel(formatLocalTime(kNow), kArchiveID); }

// The path shown is the one rig::published() returns when out is the rig's Out folder: "CUSTODEX_"
// followed by expectedLabel().
inline screenRequest summaryForm(std::int64_t bytes, int sets, const fs::path& out) {
  return form("Pripravené na vytvorenie",
              sprintf("Zdrojové údaje: %s\nPočet sád: %d\n\nPracovný výsledok:\n%s\n\nOdovzdajte celý pripravený "
                      "priečinok. Po prerušení možno v tejto príprave pokračovať.",
                      decimalVolume(bytes), sets, pathText(out / pathFromText("CUSTODEX_" + expectedLabel()))),
              {action("Vytvoriť archív", "start", true)});
}

// The text comes from the product's creationSummary(), so a comparison with this form checks which
// result was passed and the buttons around it, not the wording of the summary.
inline screenRequest resultForm(const jobResult& result) {
  return form("Údaje sú pripravené na odovzdanie", creationSummary(result),
              {action("Otvoriť priečinok", "open"), action("Hotovo", "done", true)});
}

// The text is the caller's because it differs with the reason for stopping; the title, the warning
// and the single button stay the same.
inline screenRequest unfinishedForm(const std::string& text) {
  screenRequest r = form("Príprava zostala rozpracovaná", text, {action("Späť na úvod", "done", true)});
  r.Warning = "Pred odovzdaním dokončite prípravu.";
  return r;
}

// The form that offers the unfinished creations found, or the chooser when none was.
inline const std::string kPickAdvice =
    "zvoľte „Vybrať priečinok…“ a vyberte priečinok, ktorý ste pri príprave zvolili v okne „Kam uložiť pracovný "
    "priečinok archívu?“, alebo priečinok CUSTODEX_… uvedený v súhrne pred vytvorením.";

// What the form says of one job: when and how it was started, how far it got, where it is.
inline std::string jobText(int number, const unfinishedJob& job) {
  const creationCheckpoint& c = job.Checkpoint;
  // Looked up with at(), which throws for a medium outside these three, so an unexpected
  // checkpoint stops the test instead of producing an empty name.
  const std::map<std::string, std::string> media = {
      {"dvd", "DVD 4,7 GB"}, {"bd25", "Blu-ray 25 GB"}, {"bd100", "Blu-ray 100 GB"}};
  // One set is worded "1 sada" and other counts use "sady", so two give "2 sady". The last two
  // lines tell apart the folder being worked in and the place where the result will be published.
  return sprintf("%d. Začatá %s · %s · %s · %s · overené balíky: %d\nPracovný priečinok: %s\nVýsledok: %s", number,
                 displayDate(c.Started), c.Private ? "PRIVATE" : "STANDARD", media.at(c.Medium),
                 c.Sets == 1 ? std::string("1 sada") : sprintf("%d sady", c.Sets),
                 static_cast<std::int64_t>(c.Completed.size()), pathText(job.WorkFolder), pathText(job.Published));
}

// Both variants end in kPickAdvice, which starts in lower case because it continues their last
// sentence.
inline std::string unfinishedChoiceText(const std::vector<unfinishedJob>& jobs) {
  if (jobs.empty())
    return "Nenašli sme žiadnu rozpracovanú prípravu. Hľadali sme v domovskom priečinku a v priečinkoch priamo v ňom, "
           "pri programe a v priečinkoch zvolených na prípravu, odkedy program beží.\n\nAk príprava zostala inde, " +
           kPickAdvice;
  std::string text =
      "Našli sme tieto rozpracované prípravy. Vyberte tú, v ktorej chcete pokračovať; overené balíky sa "
      "použijú znova.";
  // Jobs are numbered from 1 in the order given, so index 0 is shown as "1.". The order must be
  // the one the search returns, or the compared text differs.
  for (std::size_t i = 0; i < jobs.size(); ++i) text += "\n\n" + jobText(static_cast<int>(i) + 1, jobs[i]);
  return text + "\n\nAk tu vaša príprava nie je, " + kPickAdvice;
}

inline screenRequest unfinishedChoiceForm(const std::vector<unfinishedJob>& jobs) {
  const std::string title = "Pokračovať v rozpracovanej príprave";
  // With nothing to continue, choosing a folder is the sole button and therefore the primary one.
  // When jobs exist, that role moves to "next".
  if (jobs.empty()) return form(title, unfinishedChoiceText(jobs), {action("Vybrať priečinok…", "choose", true)});
  screenRequest r = form(title, unfinishedChoiceText(jobs),
                         {action("Vybrať priečinok…", "choose"), action(std::string(kContinue), "next", true)});
  // The choice is identified by the path of the work folder, and the first job is preselected.
  // front() is valid here because the empty list has already returned above.
  uiField field{.Key = "job",
                .Label = "Rozpracovaná príprava",
                .Kind = "choice",
                .Value = pathText(jobs.front().WorkFolder),
                .Required = true};
  // The option numbers count from 1 exactly as jobText() does, so the user can match an option
  // with its description in the text above.
  for (std::size_t i = 0; i < jobs.size(); ++i)
    field.Options.push_back({pathText(jobs[i].WorkFolder), sprintf("%d. začatá %s", static_cast<std::int64_t>(i) + 1,
                                                                   displayDate(jobs[i].Checkpoint.Started))});
  r.Fields = {field};
  return r;
}

// A progress dialog is compared by how it was opened: title, cancel label and icon. What it
// reports while running is not part of this record.
inline dialogCall progressDialog() {
  return {.Kind = dialogKind::openProgress,
          .Title = programTitle(),
          .CancelLabel = "Zrušiť",
          .IconPath = std::string(kIcon)};
}
// The starting folder is asked of directoryStart() when the expectation is built, so it follows
// the machine running the tests.
inline dialogCall folderChooser(std::string title) {
  return {.Kind = dialogKind::chooseFolder, .Title = std::move(title), .Start = directoryStart()};
}
inline dialogCall filesChooser() {
  return {.Kind = dialogKind::chooseFiles, .Title = "Vyberte zdrojové súbory", .Start = directoryStart()};
}
// Only the text varies; the title is the program's own, as in the progress dialog.
inline dialogCall errorBox(std::string text) {
  return {.Kind = dialogKind::showError, .Title = programTitle(), .Text = std::move(text)};
}

// A form answer: the pressed button and the field values.
inline std::string answer(std::string_view pressed, const std::map<std::string, std::string>& values = {}) {
  // Written by the record's own encoder: values may hold backslashes (a Windows path) or quotes.
  return compactJSON(formResponse{.Action = std::string(pressed), .Values = values});
}

// ---- the scene ---------------------------------------------------------------------------------

// Sources, an output parent folder and a distribution of recovery programs in a scratch folder; the
// scripted screen and dialogs; and what the flow expects from the system.
struct rig {
  // Must stay the first member: Src, Out and Dist are initialised from it, and members are
  // initialised in the order of declaration. For the same reason it is destroyed after them.
  tempDir Tmp = testing::scratch();
  // canonical() resolves links in the temporary path, so that texts built from it do not differ
  // from a resolved path in the flow. It needs an existing path, hence the subfolder is appended
  // afterwards.
  fs::path Src = fs::canonical(Tmp.path()) / "zdroje";
  fs::path Out = fs::canonical(Tmp.path()) / "vystup";
  // Written when the rig is constructed and used by interrupted(); the flow itself gets fresh
  // copies from platform().
  fs::path Dist = testing::writeDistribution(Tmp.path() / "dist");
  testing::scriptedScreen Screen;
  testing::scriptedDialogs Dialogs;
  // Filled by show() in step with the replies queued in Screen; expectWalked() pairs the two lists
  // by index.
  std::vector<screenRequest> Expected;
  std::vector<dialogCall> ExpectedDialogs;
  // The temporary program folders handed out, and how many were cleaned up.
  std::vector<fs::path> ProgramFolders;
  // Compared with the number of folders handed out, so a cleanup that is left out and one that
  // runs twice both show.
  int Cleanups = 0;
  // Records the requests to open a folder instead of starting a file manager.
  std::vector<fs::path> Opened;
  // Where unfinished creations are looked for besides the output folders chosen in the flows: no
  // place of the machine running the tests.
  std::vector<fs::path> Places;
  // Shared with every platform made by this rig, so that two flows run one after the other see the
  // same list of chosen output folders, as they would within one run of the program.
  std::shared_ptr<std::vector<fs::path>> Chosen = std::make_shared<std::vector<fs::path>>();

  rig() {
    // The sizes are fixed because the walks spell out the totals: 1000 + 2000 = 3000 bytes for
    // "Foto", and 3500 with the 500 of the list.
    writeFile(Src / "Foto" / "a.jpg", testing::contentOf(1000, 1));
    writeFile(Src / "Foto" / "b.jpg", testing::contentOf(2000, 2));
    writeFile(Src / "zoznam.txt", testing::contentOf(500, 3));
    // The output folder has to exist beforehand, because outNames() and workFolders() iterate over
    // it and would throw on a missing one.
    fs::create_directories(Out);
  }

  std::string foto() const { return pathText(Src / "Foto"); }
  std::string list() const { return pathText(Src / "zoznam.txt"); }

  // The returned value points into this rig, so the rig must outlive the flow and must not be
  // moved while it runs.
  flowUI ui() { return {.Screen = Screen.func(), .Dialogs = &Dialogs, .Icon = std::string(kIcon)}; }

  // Programs copied into a temporary folder of their own per creation, as the embedded bundle is
  // unpacked, so that a folder left behind shows.
  createPlatform platform() {
    return {.CheckPrograms = [] { return Result<>(); },
            .Programs = [this](const Context&) -> Result<recoveryProgramSet> {
              // The number is taken before the folder is recorded, so the first creation gets
              // "programy-1" and the second "programy-2".
              const fs::path folder = Tmp.path() / pathFromText(sprintf("programy-%d", ProgramFolders.size() + 1));
              ProgramFolders.push_back(folder);
              testing::writeDistribution(folder);
              // The folder is captured by value, since the cleanup runs after this function has
              // returned. The count rises before the removal, so it counts calls.
              return recoveryProgramSet{distributionAssets(folder), [this, folder] {
                                          ++Cleanups;
                                          fs::remove_all(folder);
                                        }};
            },
            .OpenFolder = [this](const fs::path& folder) -> Result<> {
              Opened.push_back(folder);
              return {};
            },
            .Now = [] { return kNow; },
            .NewArchiveID = [] { return Result<std::string>(std::string(kArchiveID)); },
            .SearchPlaces =
                [this](const std::vector<fs::path>& chosen) {
                  // The folders chosen in the flows come first and the extra places of the test
                  // follow, which fixes the order in which both are passed to the search.
                  std::vector<fs::path> places = chosen;
                  places.insert(places.end(), Places.begin(), Places.end());
                  return places;
                },
            .ChosenParents = Chosen};
  }

  // Queues one step of the walk: what the form must look like and how the user replies. Calls have
  // to follow the order in which the flow shows its forms.
  void show(screenRequest expected, std::string reply) {
    Expected.push_back(std::move(expected));
    Screen.answer(std::move(reply));
  }
  // The form is still expected, because it was shown before the user closed it; the screen then
  // fails with the cancel error instead of replying.
  void showAndBackOut(screenRequest expected) {
    Expected.push_back(std::move(expected));
    Screen.fail(errDialogCanceled);
  }
  void dialog(dialogCall call, testing::scriptedDialogs::answer reply) {
    // The kind is read here before the call is moved into the expected list on the next line.
    Dialogs.expect(call.Kind, std::move(reply));
    ExpectedDialogs.push_back(std::move(call));
  }
  void progress(progressScript script = progressScript::runs) { dialog(progressDialog(), script); }

  // The usual way to a selection of the folder and the list in the given mode.
  void selectBoth(const std::string& mode) {
    show(startForm(), answer("start"));
    // The first form offers "private" whatever mode the walk uses; the forms after it show the
    // mode carried by the previous answer.
    show(sourcesForm({}, 0, "private"), answer("folder", {{"mode", mode}}));
    dialog(folderChooser("Vyberte zdrojový priečinok"), foto());
    progress();
    // 3000 bytes are the two pictures in the folder; the next form adds the 500 of the list and
    // shows 3500.
    show(sourcesForm({foto()}, 3000, mode), answer("files", {{"mode", mode}}));
    dialog(filesChooser(), std::vector<std::string>{list()});
    progress();
    show(sourcesForm({foto(), list()}, 3500, mode), answer("create", {{"mode", mode}}));
  }
  // From the volume form to the medium form answered.
  void volumeAndMedium(const std::string& medium, const std::string& sets) {
    show(volumeForm(3500), answer("next"));
    progress();
    // 3500 bytes fit on one disc of every medium, so the three estimates read the same.
    show(mediumForm("1 disk", "1 disk", "1 disk"), answer("next", {{"medium", medium}, {"sets", sets}}));
  }

  // Every request and dialog as expected, in order, and nothing scripted left unasked.
  void expectWalked() const {
    // Fatal on purpose: with different counts, the indexing below could run past the end of the
    // shown requests.
    ASSERT_EQ(Screen.shown().size(), Expected.size());
    for (std::size_t i = 0; i < Expected.size(); ++i)
      EXPECT_EQ(encodeScreenRequest(Screen.shown()[i]), encodeScreenRequest(Expected[i])) << "request " << i;
    // Compares how the dialogs were opened, while finished() below catches a scripted reply that
    // was not used.
    EXPECT_EQ(Dialogs.calls(), ExpectedDialogs);
    EXPECT_TRUE(Dialogs.finished());
  }
  // Every program folder handed out was cleaned up and is gone.
  void expectProgramsCleanedUp() const {
    EXPECT_EQ(Cleanups, static_cast<int>(ProgramFolders.size()));
    for (const fs::path& folder : ProgramFolders) EXPECT_FALSE(fs::exists(folder)) << folder;
  }
  // The order of directory entries is unspecified, so a caller with more than one name should not
  // rely on their position.
  std::vector<std::string> outNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Out)) names.push_back(entry.path().filename().string());
    return names;
  }
  std::vector<fs::path> workFolders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(Out))
      if (entry.path().filename().string().starts_with(kWorkFolderPrefix)) found.push_back(entry.path());
    return found;
  }
  fs::path published() const { return Out / pathFromText("CUSTODEX_" + expectedLabel()); }
  // An unfinished STANDARD or PRIVATE creation of the folder "Foto" in parent.
  fs::path interrupted(const fs::path& parent, bool isPrivate, std::int64_t start = kNow) const {
    // The sources are the folder "Foto" alone, not the list, and the programs come from Dist. The
    // start time can be varied so that several jobs differ in date.
    return testing::interruptedCreation(parent, {foto()}, Dist, isPrivate, start);
  }
  // The unfinished creations the flow is expected to find in the places.
  static std::vector<unfinishedJob> jobsIn(const std::vector<fs::path>& places) {
    // Uses the product's own search. A failed search is reported as a test failure and yields an
    // empty list, so the caller can go on.
    const Result<std::vector<unfinishedJob>> found = findUnfinishedJobs(Context(), places);
    EXPECT_TRUE(found) << (found ? "" : found.error().message());
    return found ? *found : std::vector<unfinishedJob>();
  }
  // Reads the manifest from the published folder, so it works only after the flow has published.
  // The number of sets is the caller's, since it is not taken from the manifest.
  jobResult publishedResult(int sets = 1) const {
    const Result<loadedJob> job = loadJob(published());
    EXPECT_TRUE(job) << (job ? "" : job.error().message());
    return {.Output = pathText(published()), .Manifest = job ? job->Manifest : jobManifest{}, .Sets = sets};
  }
};

// An empty string means success, so a test can compare the outcome with an expected message in one
// step.
inline std::string failure(const Result<>& result) { return result ? std::string() : result.error().message(); }

// Runs the flow over a walk that the person leaves before anything is made: the flow ends cancelled,
// every screen and dialog came as scripted, the recovery programs are gone and nothing is in the
// output folder.
inline void expectBackedOut(const std::function<void(rig&)>& script) {
  rig r;
  script(r);
  const Result<> ran = createFlow(r.ui(), r.platform());
  // Must be fatal, because the next line reads the error, which exists only when the flow failed.
  ASSERT_FALSE(ran);
  EXPECT_TRUE(is(ran.error(), errDialogCanceled)) << ran.error().message();
  r.expectWalked();
  r.expectProgramsCleanedUp();
  // The script must not put anything into the output folder itself, or this check fails whatever
  // the flow did.
  EXPECT_TRUE(r.outNames().empty());
}

}  // namespace custodex::createflowtest
