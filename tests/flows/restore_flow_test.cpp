// Walks through the restore flows with a scripted screen and scripted dialogs over real archives:
// a plain archive of two packages on two discs kept in unrelated folders, an encrypted one of one
// package, and an older single ".tar.age" file with its side file. Every form and dialog the user
// meets is compared, with whether a dialog was bound to the running restore; afterwards the target
// folder must hold exactly the published result with the archived bytes, or nothing at all.
#include "flows/restore_flow.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/format_bytes.hpp"
#include "base/version.hpp"
#include "flows/archive_identity.hpp"
#include "formats/age/age.hpp"
#include "media/reference_records.hpp"
#include "platform/paths.hpp"
#include "restore/restore_testkit.hpp"
#include "restore/single_restore_testkit.hpp"
#include "testing/scripted_dialogs.hpp"
#include "testing/scripted_screen.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/display_date.hpp"

namespace custodex {
namespace {

using namespace restoretest;
using testing::dialogCall;
using testing::dialogKind;
using testing::progressScript;

// rig::ui() passes this path to the flow, and formOf() and rig::progress() expect it back. It is
// compared as text; no walk creates the file.
constexpr std::string_view kIcon = "/tmp/ikona/mark.png";

// medium.json of disc 1 of the given set of job, as the preparation writes it.
std::string mediumOf(const jobManifest& job, std::int64_t set, std::int64_t sets) {
  // The archive identifier is taken from the job, which lets the record be matched with its
  // manifest. Parts is the number of discs in the manifest, while set and sets are the caller's:
  // mediumOf(job, 1, 2) describes the first of two sets.
  return indentedJSON(mediumIdentity{.Schema = std::string(kMediumSchema),
                                     .ArchiveID = job.ArchiveID,
                                     .ReferenceID = std::string(32, 'c'),
                                     .Set = set,
                                     .Sets = sets,
                                     .Disc = 1,
                                     .Parts = static_cast<std::int64_t>(job.Discs.size()),
                                     .Label = "CDX-test",
                                     .Medium = "dvd"});
}

// ---------------------------------------------------------------------------------------------
// The archives, made once for all walks; the walks only read them.

struct archives {
  // Declared first because Base and, through it, the other paths are initialised from it; moving
  // it below them would read it before it exists.
  tempDir Tmp = scratch();
  fs::path Base = Tmp.path();

  // Plain, two packages, package i on disc i; the disc folders are not named by their labels, so
  // the second disc is found only when the user offers it.
  writtenArchive Plain;
  // The manifest returned by layOut(), so it matches the files lying on the two discs.
  // packageName() and the expected details read it.
  jobManifest PlainJob;
  // The source files as they were before archiving. A complete restore is compared with this map.
  std::map<std::string, std::string> PlainFiles;
  fs::path Disc1 = Base / u8"nosič 1" / u8"vložený";
  fs::path Disc2 = Base / u8"nosič 2" / u8"vložený";

  // Encrypted, one package, on a disc of the first of two sets; its manifest also lies alone in a
  // folder without the package, as when the disc holding it is not in the drive.
  std::map<std::string, std::string> PrivateFiles;
  // Used for the expected size and package name of the encrypted archive, whether the walk starts
  // from the disc or from the manifest lying alone.
  jobManifest PrivateJob;
  fs::path PrivateDisc = Base / u8"tajný disk";
  fs::path PrivateManifestOnly = Base / "len manifest";

  // An older single archive with its side file, alone in its folder.
  fs::path LegacyFolder = Base / u8"starý";
  fs::path Legacy = LegacyFolder / u8"archív 2019.tar.age";
  // Serves twice: the source tree is made from this map, and the restored folder is compared with
  // it.
  std::map<std::string, std::string> LegacyFiles = {{"list.txt", "alfa\n"},
                                                    {"Priečinok/b.bin", testing::contentOf(20'000, 7)}};

  // A folder without anything to restore, where the program may run from.
  fs::path Unpacked = Base / u8"rozbalené" / "bin";

  archives() {
    // Two files of 6000 bytes each, which writeArchive() is expected to split into two packages.
    // The disc prompts depend on that split.
    writeFile(Base / "zdroj" / u8"Dáta" / "a.txt", testing::contentOf(6'000, 1));
    writeFile(Base / "zdroj" / u8"Dáta" / "Dokumenty" / "b.txt", testing::contentOf(6'000, 2));
    PlainFiles = filesIn(Base / "zdroj");
    Plain = writeArchive(Base / "zdroj" / u8"Dáta", Base / "staging", {});
    // Checked at once, because nearly all the plain walks assume a second disc. It throws, as the
    // fatal assertions of the test library cannot be used in a constructor.
    if (Plain.Packages.size() != 2)
      throw std::runtime_error(sprintf("the plain archive has %d packages, not two", Plain.Packages.size()));
    // The last list gives the disc of each package, here the first on disc 1 and the second on
    // disc 2. Neither folder gets a medium.json, so the number of sets stays unknown for this
    // archive.
    PlainJob = layOut(Plain, {Disc1, Disc2}, {1, 2});

    writeFile(Base / u8"tajné" / u8"Tajné" / "zmluva.txt", testing::contentOf(3'000, 3));
    PrivateFiles = filesIn(Base / u8"tajné");
    const writtenArchive secret =
        writeArchive(Base / u8"tajné" / u8"Tajné", Base / u8"staging-tajné", {.Private = true});
    PrivateJob = layOut(secret, {PrivateDisc}, {1});
    // This record is what makes the flow show two sets for the encrypted archive, although only
    // one disc of the first set exists here.
    writeFile(PrivateDisc / "medium.json", mediumOf(PrivateJob, 1, 2));
    // With the manifest but no package, the flow has nothing to try a password on before the
    // restore starts; one walk depends on this.
    writeManifest(PrivateManifestOnly, PrivateJob);

    const fs::path plainTree = Base / u8"starý-zdroj";
    singletest::makeTree(plainTree, LegacyFiles);
    fs::create_directories(LegacyFolder);
    // The steps build on each other: the tree is packed into a tar, the tar is encrypted, and the
    // side file is written last because it describes the encrypted file.
    singletest::ownTar(plainTree, Base / u8"starý.tar");
    singletest::encryptCheaply(Base / u8"starý.tar", Legacy);
    // The suffix is added to the whole name, giving "archív 2019.tar.age.sha256" beside the
    // archive.
    writeFile(pathFromText(pathText(Legacy) + ".sha256"), singletest::sideFileLine(Legacy));
    fs::create_directories(Base / u8"samotný");
    // An unencrypted tar and a text file in a folder of their own, chosen by the walks that must
    // be refused. They are kept apart from the older archive so that its folder holds a single
    // candidate.
    fs::copy_file(Base / u8"starý.tar", Base / u8"samotný" / u8"balík.tar");
    writeFile(Base / u8"samotný" / u8"poznámky.txt", "nič");
    fs::create_directories(Unpacked);
  }

  // Packages are counted from 1 as in the prompts, so index 2 reads element 1. An index outside
  // the list, including 0, makes at() throw.
  std::string packageName(int index) const { return PlainJob.Packages.at(static_cast<std::size_t>(index - 1)).Name; }
};

// Built on the first call and then shared, as making the archives is repeated work no walk needs.
// The reference is const so that one walk cannot change what the next one reads. If the
// constructor throws, the next call tries again.
const archives& made() {
  static const archives a;
  return a;
}

// ---------------------------------------------------------------------------------------------
// The dialogs of a walk: the scripted ones, and which of them were bound to a running restore. A
// restore's context is cancelled when its progress dialog closes, a context of its own never is.

class probedDialogs final : public dialogs {
 public:
  // Holds the scripted replies and records the calls; this class adds nothing but the contexts.
  testing::scriptedDialogs Script;
  std::vector<Context> Contexts;  // of every dialog, in order

  // No context is recorded, since this opens no dialog; an extra entry would put Contexts out of
  // step with the recorded calls.
  Result<> ready() override { return Script.ready(); }
  // The context is kept before the call is forwarded, so a dialog that is scripted to fail is
  // recorded as well. The other dialogs do the same, which keeps both lists equally long and in
  // the same order.
  Result<std::vector<std::string>> chooseFiles(const Context& ctx, const fileChoice& c) override {
    Contexts.push_back(ctx);
    return Script.chooseFiles(ctx, c);
  }
  Result<std::string> chooseFile(const Context& ctx, const fileChoice& c) override {
    Contexts.push_back(ctx);
    return Script.chooseFile(ctx, c);
  }
  Result<std::string> chooseFolder(const Context& ctx, const folderChoice& c) override {
    Contexts.push_back(ctx);
    return Script.chooseFolder(ctx, c);
  }
  Result<std::string> chooseSaveFile(const Context& ctx, const saveChoice& c) override {
    Contexts.push_back(ctx);
    return Script.chooseSaveFile(ctx, c);
  }
  Result<boxAnswer> showError(const Context& ctx, const messageBox& b) override {
    Contexts.push_back(ctx);
    return Script.showError(ctx, b);
  }
  Result<boxAnswer> showInfo(const Context& ctx, const messageBox& b) override {
    Contexts.push_back(ctx);
    return Script.showInfo(ctx, b);
  }
  Result<boxAnswer> askQuestion(const Context& ctx, const messageBox& b) override {
    Contexts.push_back(ctx);
    return Script.askQuestion(ctx, b);
  }
  // This records the context the progress dialog was opened with, not the one that belongs to the
  // work running under it. That is why rig::progress() expects an unbound dialog.
  Result<std::unique_ptr<progressDialog>> openProgress(const Context& ctx, const progressSettings& s) override {
    Contexts.push_back(ctx);
    return Script.openProgress(ctx, s);
  }
};

// One dialog as the walk expects it, and whether it belongs to the running restore.
struct seenDialog {
  dialogCall Call;
  // False unless stated, so among the helpers of rig only the two disc dialogs, which are opened
  // in the middle of a restore, set it.
  bool Bound = false;
  bool operator==(const seenDialog&) const = default;
};

// Lets a failed comparison print the dialogs in words, including whether they were bound.
std::ostream& operator<<(std::ostream& out, const seenDialog& d) {
  return out << d.Call << (d.Bound ? " bound to the restore" : "");
}

// ---------------------------------------------------------------------------------------------
// Forms as the user saw them.

struct shownForm {
  std::string Title;
  std::string Text;
  std::string Warning;
  std::vector<std::string> Fields;   // "key|label|kind|value", "*" after a required one
  std::vector<std::string> Actions;  // "label=value", "*" after a primary one
  bool operator==(const shownForm&) const = default;
};

// Prints the whole form on a mismatch; list items end in a semicolon so that an empty list can be
// told from an empty item.
std::ostream& operator<<(std::ostream& out, const shownForm& form) {
  out << "form{title=\"" << form.Title << "\" text=\"" << form.Text << "\" warning=\"" << form.Warning << "\" fields=[";
  for (const std::string& f : form.Fields) out << f << ";";
  out << "] actions=[";
  for (const std::string& a : form.Actions) out << a << ";";
  return out << "]}";
}

// Reduces a request to what differs between forms. The kind and the icon are the same for all
// restore forms and are checked here, as is the absence of a source list and of name changes.
shownForm formOf(const screenRequest& request) {
  EXPECT_EQ(request.Kind, "form");
  EXPECT_EQ(request.Icon, kIcon);
  EXPECT_FALSE(request.Sources.has_value());
  EXPECT_FALSE(request.Changes.has_value());
  shownForm form{.Title = request.Title, .Text = request.Text, .Warning = request.Warning};
  // An empty value leaves nothing between the last bar and the star: a required password field
  // reads "password|Heslo k archívu|password|*".
  for (const uiField& f : request.Fields)
    form.Fields.push_back(f.Key + "|" + f.Label + "|" + f.Kind + "|" + f.Value + (f.Required ? "*" : ""));
  for (const uiAction& a : request.Actions) form.Actions.push_back(a.Label + "=" + a.Value + (a.Primary ? "*" : ""));
  return form;
}

// The value is inserted into the JSON as it is, without escaping, so it must not contain quotes or
// backslashes. The names of the buttons used here do not.
std::string pressed(std::string_view value) { return R"({"action":")" + std::string(value) + R"(","values":{}})"; }
// Replies to the password form with its "continue" button. The same limit applies: a password with
// a quote or a backslash would need a real encoder.
std::string typedPassword(std::string_view password) {
  return R"({"action":"continue","values":{"password":")" + std::string(password) + R"("}})";
}

const shownForm kPasswordForm{
    .Title = "Odomknúť archív",
    .Text =
        "Ani spoločnosť NORVEX, s.r.o., ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho obnoviť. "
        "Bez správneho hesla nie je možné dešifrovať údaje.",
    .Fields = {"password|Heslo k archívu|password|*"},
    .Actions = {"Pokračovať →=continue*"}};

// The same form again after a password that did not open the archive.
const shownForm kPasswordAgainForm = [] {
  // Copies a constant defined above. Within one source file such constants are initialised in the
  // order of their definition, so this one has to stay below kPasswordForm.
  shownForm form = kPasswordForm;
  form.Warning = "Zadané heslo nie je správne. Zadajte ho znova.";
  return form;
}();

// What the flow tells about the two archives: when made, how large, on how many discs and sets.
std::string plainDetails() {
  // The size is read from the manifest, while the counts are literals: two source files, two
  // packages and two discs. Without a medium.json the text says "Disky" and does not mention sets.
  return "Vytvorený: " + displayDate("2026-03-01T10:00:00+01:00") +
         " · Veľkosť: " + formatBytes(made().PlainJob.SourceBytes) + "\nSúbory: 2 · Balíky: 2 · Disky: 2";
}
// Without its disc at hand, nothing tells the encrypted archive's sets.
std::string privateDetails(bool setsKnown = true) {
  // With a known medium.json the discs are counted per set and the sets are named; otherwise the
  // ending is just "Disky: 1". Pass false for the manifest that lies alone.
  return "Vytvorený: " + displayDate("2026-03-01T10:00:00+01:00") +
         " · Veľkosť: " + formatBytes(made().PrivateJob.SourceBytes) + "\nSúbory: 1 · Balíky: 1 · " +
         (setsKnown ? "Disky v sade: 1 · Sady: 2" : "Disky: 1");
}

// ---------------------------------------------------------------------------------------------
// One walk's world.

struct rig {
  // The shared archives, built here if this is the first walk. Everything else in the rig belongs
  // to one walk.
  const archives& A = made();
  tempDir Tmp = scratch();
  // A subfolder that starts empty and receives nothing but the flow's own output, so run() can
  // check its whole content. Other files of a walk go beside it, into Tmp.
  fs::path Target = Tmp.path() / u8"cieľ";
  testing::scriptedScreen Screen;
  probedDialogs Dialogs;
  // Set by the walk's setup; no file needs to exist at this path, since the walks set it as a
  // location and do not start it.
  fs::path Program;
  // Where the launcher lies, when one started the program. It stays empty in walks without a
  // launcher.
  std::string Origin;
  std::vector<fs::path> Opened;

  rig() { fs::create_directories(Target); }

  flowUI ui() { return {.Screen = Screen.func(), .Dialogs = &Dialogs, .Icon = std::string(kIcon)}; }
  restorePlatform platform() {
    // The path and the origin are read from the rig at the time of the call, so they only have to
    // be set before the flow asks. The functions refer to this rig, which must outlive the flow.
    return {.ProgramPath = [this]() -> Result<fs::path> { return Program; },
            .Origin = [this] { return Origin; },
            .OpenFolder = [this](const fs::path& folder) -> Result<> {
              Opened.push_back(folder);
              return {};
            }};
  }

  // The one folder published in the target; empty when there is none.
  std::string output() const {
    // Several folders give an empty result just as none does, so run() reports both as a missing
    // published folder.
    const std::set<std::string> names = testing::namesIn(Target);
    return names.size() == 1 ? pathText(Target / pathFromText(*names.begin())) : std::string();
  }

  // The dialogs a walk expects.
  static seenDialog question(const std::string& label, const std::string& details = {}) {
    // The details follow after a blank line. Without them the text ends at the question mark,
    // which is the form used for the older single archive.
    return {{.Kind = dialogKind::askQuestion,
             .Title = programTitle(),
             .Text = "Obnoviť archív " + label + "?" + (details.empty() ? "" : "\n\n" + details),
             .OkLabel = "Pokračovať",
             .CancelLabel = "Späť na úvod",
             .ExtraLabel = "Vybrať iný"}};
  }
  // The starting folder ends in a separator, so that a dialog opens inside the folder instead of
  // taking its last part for a file name. The cast is needed because the separator is a wide
  // character on Windows.
  static seenDialog fileChooser(const fs::path& programFolder) {
    return {{.Kind = dialogKind::chooseFile,
             .Title = "Vyberte archív CUSTODEX",
             .Start = pathText(programFolder) + static_cast<char>(fs::path::preferred_separator),
             .Filters = {{"Archív CUSTODEX", {"manifest.json", "*.tar.age", "*.tar"}}}}};
  }
  static seenDialog targetChooser() {
    return {{.Kind = dialogKind::chooseFolder, .Title = "Kam chcete údaje obnoviť?", .Start = directoryStart()}};
  }
  // Used both for the password check and for the restore, since the two open the same dialog.
  static seenDialog progress() {
    return {{.Kind = dialogKind::openProgress,
             .Title = programTitle(),
             .CancelLabel = "Zrušiť",
             .IconPath = std::string(kIcon)}};
  }
  // The message names the missing package and is followed by the advice. The trailing true states
  // that the prompt was opened with the context of the running restore, so that cancelling the
  // restore reaches it.
  static seenDialog discPrompt(int disc, int discs, const std::string& message) {
    return {{.Kind = dialogKind::askQuestion,
             .Title = programTitle(),
             .Text = sprintf("Na pokračovanie obnovy vložte disk CUSTODEX %d/%d.\n\n%s\n\nVyberte priečinok vloženého "
                             "disku. Nedostupný balík môžete preskočiť.",
                             disc, discs, message),
             .OkLabel = "Vybrať disk",
             .CancelLabel = "Zrušiť obnovu",
             .ExtraLabel = "Preskočiť balík"},
            true};
  }
  // Opened after the user agrees to give a disc, still within the restore, hence bound like the
  // prompt before it.
  static seenDialog discChooser() {
    return {{.Kind = dialogKind::chooseFolder, .Title = "Vyberte priečinok disku CUSTODEX", .Start = directoryStart()},
            true};
  }
  // The older archive ends in a message box, not in a result form, and its text is put together by
  // the walk.
  seenDialog legacyResultBox(const std::string& text) const {
    return {{.Kind = dialogKind::showInfo, .Title = programTitle(), .Text = text}};
  }

  // The forms a walk expects. The plain archive's discs carry no medium.json, so its sets are not
  // known; the encrypted one's disc says it is of the first of two sets.
  shownForm confirmPlain() const {
    // The target is part of the text, so this form can be expected only together with the rig that
    // owns it.
    return {.Title = "Obnoviť archív",
            .Text = "Archív: Skúšobný archív\n" + plainDetails() + "\n\nCieľ:\n" + pathText(Target) +
                    "\n\nVšetky dostupné údaje sa obnovia do nového priečinka. Existujúce súbory sa neprepíšu.",
            .Actions = {"Obnoviť všetky údaje=restore*"}};
  }
  // Must be given the same knowledge of the sets as the walk has: true from the disc, false from
  // the manifest alone.
  shownForm confirmPrivate(bool setsKnown = true) const {
    return {.Title = "Obnoviť archív",
            .Text = "Archív: Skúšobný archív\n" + privateDetails(setsKnown) + "\n\nCieľ:\n" + pathText(Target) +
                    "\n\nVšetky dostupné údaje sa obnovia do nového priečinka. Existujúce súbory sa neprepíšu.",
            .Actions = {"Obnoviť všetky údaje=restore*"}};
  }
  // An older archive has no manifest to describe it, so the file name stands where the label and
  // the details would be.
  shownForm confirmLegacy() const {
    return {.Title = "Obnoviť starší archív",
            .Text = "archív 2019.tar.age\n\nCieľ: " + pathText(Target),
            .Actions = {"Obnoviť všetky údaje=restore*"}};
  }
  // Names the published folder through output(), which exists only after the flow has run. Called
  // earlier, it would produce a form with an empty path.
  shownForm completeResult(int files) const {
    return {.Title = "Obnova je dokončená",
            .Text = sprintf("Úspešne obnovené a overené súbory: %d\nSúbory, ktoré nebolo možné obnoviť: 0\n\n%s", files,
                            output()),
            .Actions = {"Otvoriť priečinok=open", "Hotovo=done*"}};
  }
  // The problems are appended directly after the path and must bring their own blank line, as in
  // "\n\nBalík 2 …".
  shownForm partialResult(int files, int failed, const std::string& problems) const {
    return {.Title = "Obnova je čiastočná",
            .Text = sprintf("Úspešne obnovené a overené súbory: %d\nSúbory, ktoré nebolo možné obnoviť: %d\n\n%s",
                            files, failed, output()) +
                    problems +
                    "\n\nToto nie je úplná obnova. Neúplné veľké súbory neboli ponechané medzi obnovenými údajmi.",
            .Actions = {"Otvoriť priečinok=open", "Hotovo=done*"}};
  }
};

// The index counts from 1, as in packageName().
std::string missing(const archives& a, int index) { return "Chýba balík " + a.packageName(index); }

// The question about the archive found beside the program names it by its label, with its details.
seenDialog plainOffer() { return rig::question("Skúšobný archív", plainDetails()); }
// Assumes that the encrypted disc is at hand, because the details include its sets.
seenDialog privateOffer() { return rig::question("Skúšobný archív", privateDetails()); }

// ---------------------------------------------------------------------------------------------

enum class published { nothing, complete, partial };

// One row of the tables below. The expected forms and dialogs are functions because their texts
// contain the target and the published folder, which are known only once the flow has finished.
struct walk {
  std::string name;
  std::function<void(rig&)> setup;  // where the program runs, and the answers of screen and dialogs
  std::function<std::vector<shownForm>(const rig&)> forms;
  std::function<std::vector<seenDialog>(const rig&)> dialogs;
  std::string outcome;  // "" success, "canceled", "context canceled", "wrong password", else the error's text
  published result = published::nothing;
  // Needed only when something is published; run() does not call it otherwise, so the cancelled
  // walks leave it out.
  std::function<std::map<std::string, std::string>(const archives&)> files;  // of the published folder
  bool opened = false;  // the published folder was shown in the file manager
};

// Outcomes are matched by the kind of error where the kind matters, and by the exact message
// otherwise.
void checkOutcome(const Result<>& ran, const std::string& outcome) {
  if (outcome.empty()) {
    EXPECT_TRUE(ran) << ran.error().message();
    return;
  }
  // Fatal, because the error below exists only after a failure. It leaves this helper alone: run()
  // continues with its other checks.
  ASSERT_FALSE(ran) << "the flow should end with: " << outcome;
  const Error& err = ran.error();
  if (outcome == "canceled")
    EXPECT_TRUE(is(err, errDialogCanceled)) << err.message();
  else if (outcome == "context canceled")
    EXPECT_TRUE(is(err, errContextCanceled)) << err.message();
  else if (outcome == "wrong password") {
    EXPECT_TRUE(is(err, errWrongPassword)) << err.message();
    // The message may go on after the standard text, so only its beginning is compared.
    EXPECT_TRUE(err.message().starts_with(errWrongPassword.message())) << err.message();
  } else {
    EXPECT_EQ(err.message(), outcome);
  }
}

// Drives one walk: prepares the rig, runs the flow, then compares the outcome, the target folder,
// the opened folders, the forms and the dialogs. The order matters, as the expected texts read the
// finished target.
void run(const walk& w) {
  SCOPED_TRACE(w.name);
  rig r;
  w.setup(r);
  // The flow runs to its end here; the scripted replies stand in for the user, so nothing waits
  // for input.
  const Result<> ran = restoreFlow(r.ui(), r.platform());
  checkOutcome(ran, w.outcome);

  // Published exactly the result, or left nothing at all (no hidden work folder either).
  const std::string out = r.output();
  if (w.result == published::nothing) {
    EXPECT_EQ(testing::namesIn(r.Target), std::set<std::string>{});
  } else {
    const std::string prefix = w.result == published::complete ? "Custodex-obnova-" : "Custodex-ciastocna-obnova-";
    // Ends this walk if nothing usable was published, because the checks after it would read files
    // at an empty path. The remaining walks still run.
    ASSERT_NE(out, "") << "one published folder expected in " << pathText(r.Target);
    // The whole name must match the prefix followed by digits. A partial result named
    // "Custodex-ciastocna-obnova-7" therefore fails where a complete one is expected.
    EXPECT_TRUE(std::regex_match(pathText(pathFromText(out).filename()), std::regex(prefix + "[0-9]+"))) << out;
    // Compares the complete content, so a missing file, a changed one and a leftover one all show.
    EXPECT_EQ(filesIn(pathFromText(out)), w.files(r.A));
  }
  // Requires exactly one request to open the published folder when opened is set, and none
  // otherwise.
  EXPECT_EQ(r.Opened, w.opened ? std::vector<fs::path>{pathFromText(out)} : std::vector<fs::path>{});

  std::vector<shownForm> forms;
  for (const screenRequest& request : r.Screen.shown()) forms.push_back(formOf(request));
  EXPECT_EQ(forms, w.forms(r));

  std::vector<seenDialog> seen;
  const std::vector<dialogCall>& calls = r.Dialogs.Script.calls();
  // The pairing by index below holds only if each recorded call has its context.
  ASSERT_EQ(calls.size(), r.Dialogs.Contexts.size());
  // Asked after the flow has ended, when the context of the restore has been cancelled by the
  // closing of its progress dialog. A dialog opened within the restore therefore reads true, and
  // one opened before or after it reads false.
  for (std::size_t i = 0; i < calls.size(); ++i) seen.push_back({calls[i], r.Dialogs.Contexts[i].cancelled()});
  EXPECT_EQ(seen, w.dialogs(r));
  // The comparison above covers the dialogs that were opened; this covers a reply that was
  // prepared and not used.
  EXPECT_TRUE(r.Dialogs.Script.finished()) << "a scripted dialog was never opened";
}

// Shortcuts for the scripts.
void runsFromDisc1(rig& r) { r.Program = r.A.Disc1 / "PROGRAM" / "custodex"; }
// The folder holds no archive and neither does its use depend on a launcher, so the flow finds
// nothing to offer unless Origin points elsewhere.
void runsFromNowhere(rig& r) { r.Program = r.A.Unpacked / "custodex"; }
// Adds a reply to the queue of dialogs. Replies to forms are queued separately in Screen, so the
// order within each queue counts; the setups still list both in the order the user meets them.
void expect(rig& r, dialogKind kind, testing::scriptedDialogs::answer reply) {
  r.Dialogs.Script.expect(kind, std::move(reply));
}
void expectTarget(rig& r) { expect(r, dialogKind::chooseFolder, pathText(r.Target)); }

std::map<std::string, std::string> allPlain(const archives& a) { return a.PlainFiles; }
// The files that can be restored from package 1 alone, worked out from the way the archive was
// written instead of being listed by hand.
std::map<std::string, std::string> firstPackageOnly(const archives& a) {
  return expectedFiles(a.Plain, a.PlainFiles, {1});
}

// Walks over the archives with a manifest: where the archive is found, what happens at a missing
// disc, the places where the user can back out, the refused files and the passwords.
TEST(RestoreFlow, ArchiveWalks) {
  const std::vector<walk> walks = {
      {.name = "started from the disc: its manifest is offered, disc 2 is offered at the prompt, the folder opened",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // Package 1 lies on the disc the program runs from, so the restore stops first at
             // package 2 and asks for its disc.
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expect(r, dialogKind::chooseFolder, pathText(r.A.Disc2));
             // Opening the folder does not close the result form. It is shown again and needs a
             // second reply, which is why the expected list names it twice.
             r.Screen.answer(pressed("open"));
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [](const rig& r) {
             return std::vector{r.confirmPlain(), r.completeResult(2), r.completeResult(2)};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{plainOffer(), rig::targetChooser(), rig::progress(),
                                rig::discPrompt(2, 2, missing(r.A, 2)), rig::discChooser()};
           },
       .result = published::complete,
       .files = allPlain,
       .opened = true},

      {.name = "the launcher's origin names the disc while the program runs elsewhere; disc 2 skipped",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             // The manifest lies beside this launcher path, although the program itself runs from
             // a folder without any archive.
             r.Origin = pathText(r.A.Disc1 / "CUSTODEX-Linux.run");
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // At the disc prompt the extra button means "Preskočiť balík"; at the first question
             // the same answer means "Vybrať iný".
             expect(r, dialogKind::askQuestion, boxAnswer::extra);
             // Closing the result form is not a failure: the walk sets no outcome, so the flow
             // must still end in success with the partial result kept.
             r.Screen.fail(errDialogCanceled);  // the result form closed
           },
       .forms =
           [](const rig& r) {
             // How the two files fall into the packages is computed, and the rest counts as
             // failed. If one file can be restored, the form reads 1 and 1.
             const auto restored = static_cast<int>(firstPackageOnly(r.A).size());
             return std::vector{r.confirmPlain(),
                                r.partialResult(restored, 2 - restored, "\n\nBalík 2 (disk 2): Balík nie je dostupný")};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{plainOffer(), rig::targetChooser(), rig::progress(),
                                rig::discPrompt(2, 2, missing(r.A, 2))};
           },
       .result = published::partial,
       .files = firstPackageOnly},

      {.name = "\"Vybrať iný\": a package file of disc 2 restores through the manifest one folder up",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             expect(r, dialogKind::askQuestion, boxAnswer::extra);
             // The chosen package lies in "ARCHIV" on disc 2, and its manifest is in the folder
             // above.
             expect(r, dialogKind::chooseFile, pathText(r.A.Disc2 / "ARCHIV" / pathFromText(r.A.packageName(2))));
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // Now disc 2 is the one at hand, so the prompt asks for disc 1, the reverse of the
             // first walk.
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expect(r, dialogKind::chooseFolder, pathText(r.A.Disc1));
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [](const rig& r) {
             return std::vector{r.confirmPlain(), r.completeResult(2)};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{plainOffer(),    rig::fileChooser(r.A.Disc1 / "PROGRAM"), rig::targetChooser(),
                                rig::progress(), rig::discPrompt(1, 2, missing(r.A, 1)),  rig::discChooser()};
           },
       .result = published::complete,
       .files = allPlain},

      {.name = "the portable program: \"Vybrať iný\" opens beside the launcher, not in the runtime it runs from",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             // The launcher lies in "PROGRAM" and the manifest one folder up, so this also covers
             // the search in the parent folder starting from the origin.
             r.Origin = pathText(r.A.Disc1 / "PROGRAM" / "CUSTODEX-Linux.run");
             expect(r, dialogKind::askQuestion, boxAnswer::extra);
             // Backing out is enough here, since the walk is about the folder in which the chooser
             // starts.
             expect(r, dialogKind::chooseFile, errDialogCanceled);
           },
       .forms = [](const rig&) { return std::vector<shownForm>{}; },
       .dialogs =
           [](const rig& r) {
             return std::vector{plainOffer(), rig::fileChooser(r.A.Disc1 / "PROGRAM")};
           },
       .outcome = "canceled"},

      {.name = "back at the offered archive (\"Späť na úvod\")",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             // The cancel error stands for the button "Späť na úvod". No form has been shown yet,
             // so the expected list of forms is empty.
             expect(r, dialogKind::askQuestion, errDialogCanceled);
           },
       .forms = [](const rig&) { return std::vector<shownForm>{}; },
       .dialogs = [](const rig&) { return std::vector{plainOffer()}; },
       .outcome = "canceled"},

      {.name = "nothing beside the program: the file chooser at once, backed out of",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             // The script holds no reply for a question, so the walk also shows that none is asked
             // when no archive lies nearby.
             expect(r, dialogKind::chooseFile, errDialogCanceled);
           },
       .forms = [](const rig&) { return std::vector<shownForm>{}; },
       .dialogs = [](const rig& r) { return std::vector{rig::fileChooser(r.A.Unpacked)}; },
       .outcome = "canceled"},

      {.name = "manifest.json chosen, back at the target chooser",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             // A manifest chosen by hand is not confirmed by the question about the archive; the
             // target is asked for directly.
             expect(r, dialogKind::chooseFile, pathText(r.A.Disc2 / "manifest.json"));
             expect(r, dialogKind::chooseFolder, errDialogCanceled);
           },
       .forms = [](const rig&) { return std::vector<shownForm>{}; },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::fileChooser(r.A.Unpacked), rig::targetChooser()};
           },
       .outcome = "canceled"},

      {.name = "back at the confirmation",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expectTarget(r);
             // The target has been chosen but not confirmed. The flow must not have created
             // anything in it yet.
             r.Screen.fail(errDialogCanceled);
           },
       .forms = [](const rig& r) { return std::vector{r.confirmPlain()}; },
       .dialogs =
           [](const rig&) {
             return std::vector{plainOffer(), rig::targetChooser()};
           },
       .outcome = "canceled"},

      {.name = "\"Zrušiť obnovu\" at the disc prompt removes what was restored",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // The restore is already running at this point. Because the walk expects nothing
             // published, run() demands an empty target, including the folder used for the work in
             // progress.
             expect(r, dialogKind::askQuestion, errDialogCanceled);
           },
       .forms = [](const rig& r) { return std::vector{r.confirmPlain()}; },
       .dialogs =
           [](const rig& r) {
             return std::vector{plainOffer(), rig::targetChooser(), rig::progress(),
                                rig::discPrompt(2, 2, missing(r.A, 2))};
           },
       .outcome = "canceled"},

      {.name = "back at the disc folder chooser",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             // Closing the folder chooser cancels the whole restore; it does not lead back to the
             // prompt.
             expect(r, dialogKind::chooseFolder, errDialogCanceled);
           },
       .forms = [](const rig& r) { return std::vector{r.confirmPlain()}; },
       .dialogs =
           [](const rig& r) {
             return std::vector{plainOffer(), rig::targetChooser(), rig::progress(),
                                rig::discPrompt(2, 2, missing(r.A, 2)), rig::discChooser()};
           },
       .outcome = "canceled"},

      {.name = "\"Zrušiť\" in the progress dialog",
       .setup =
           [](rig& r) {
             runsFromDisc1(r);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             // This cancels the context of the work, so the flow ends with the context error and
             // not with the dialog error of the other cancelled walks.
             expect(r, dialogKind::openProgress, progressScript::dismissedAtFirstReport);
           },
       .forms = [](const rig& r) { return std::vector{r.confirmPlain()}; },
       .dialogs =
           [](const rig&) {
             return std::vector{plainOffer(), rig::targetChooser(), rig::progress()};
           },
       .outcome = "context canceled"},

      {.name = "a file that is no archive",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             // The refusal comes right after the choice, before a target is asked for.
             expect(r, dialogKind::chooseFile, pathText(r.A.Base / u8"samotný" / u8"poznámky.txt"));
           },
       .forms = [](const rig&) { return std::vector<shownForm>{}; },
       .dialogs = [](const rig& r) { return std::vector{rig::fileChooser(r.A.Unpacked)}; },
       .outcome = "Vyberte manifest.json alebo archív TAR / TAR.AGE"},

      {.name = "a \".TAR\" without a manifest of its own",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             // Copied under an upper-case name to cover the extension in another letter case. It
             // goes beside the target, as the shared archives must not change and the target has
             // to stay empty.
             fs::copy_file(r.A.Base / u8"samotný" / u8"balík.tar", r.Tmp.path() / u8"BALÍK.TAR");
             expect(r, dialogKind::chooseFile, pathText(r.Tmp.path() / u8"BALÍK.TAR"));
           },
       .forms = [](const rig&) { return std::vector<shownForm>{}; },
       .dialogs = [](const rig& r) { return std::vector{rig::fileChooser(r.A.Unpacked)}; },
       .outcome = "Nový viacbalíkový archív obnovte cez jeho manifest.json. Bez manifestu je dostupný nezávislý "
                  "postup v README.txt"},

      {.name = "encrypted: the password is checked on the disc's package, then unlocks it",
       .setup =
           [](rig& r) {
             r.Program = r.A.PrivateDisc / "PROGRAM" / "custodex";
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             // The password is asked for before the target. The first progress dialog covers its
             // check, the second one the restore.
             r.Screen.answer(typedPassword(kPassword));
             expect(r, dialogKind::openProgress, progressScript::runs);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [](const rig& r) {
             return std::vector{kPasswordForm, r.confirmPrivate(), r.completeResult(1)};
           },
       .dialogs =
           [](const rig&) {
             // There is no disc prompt, because the only package is on the disc the program runs
             // from.
             return std::vector{privateOffer(), rig::progress(), rig::targetChooser(), rig::progress()};
           },
       .result = published::complete,
       .files = [](const archives& a) { return a.PrivateFiles; }},

      {.name = "encrypted: a wrong password is asked for again at once, the right one restores",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             expect(r, dialogKind::chooseFile, pathText(r.A.PrivateDisc / "manifest.json"));
             // The package lies beside the chosen manifest, so the wrong password is found at
             // once, and the second form carries the warning.
             r.Screen.answer(typedPassword("nesprávne heslo"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(typedPassword(kPassword));
             expect(r, dialogKind::openProgress, progressScript::runs);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [](const rig& r) {
             return std::vector{kPasswordForm, kPasswordAgainForm, r.confirmPrivate(), r.completeResult(1)};
           },
       .dialogs =
           [](const rig& r) {
             // The two progress dialogs in a row belong to the two password checks; the target
             // chooser comes only after the second one.
             return std::vector{rig::fileChooser(r.A.Unpacked), rig::progress(), rig::progress(), rig::targetChooser(),
                                rig::progress()};
           },
       .result = published::complete,
       .files = [](const archives& a) { return a.PrivateFiles; }},

      {.name = "encrypted: with the package on another disc, a wrong password ends the restore with its message",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             expect(r, dialogKind::chooseFile, pathText(r.A.PrivateManifestOnly / "manifest.json"));
             // No progress dialog follows this reply, since there is no package to check the
             // password on. The mistake shows only when the disc is supplied during the restore,
             // and then the restore ends instead of asking again.
             r.Screen.answer(typedPassword("nesprávne heslo"));
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             expect(r, dialogKind::chooseFolder, pathText(r.A.PrivateDisc));
           },
       .forms =
           [](const rig& r) {
             // Without the medium.json of the disc, the form cannot tell the number of sets.
             return std::vector{kPasswordForm, r.confirmPrivate(false)};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::fileChooser(r.A.Unpacked), rig::targetChooser(), rig::progress(),
                                rig::discPrompt(1, 1, "Chýba balík " + r.A.PrivateJob.Packages.at(0).Name),
                                rig::discChooser()};
           },
       .outcome = "wrong password"},

      {.name = "encrypted: an empty password",
       .setup =
           [](rig& r) {
             r.Program = r.A.PrivateDisc / "PROGRAM" / "custodex";
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             // An empty password is refused before any check, so no progress dialog is expected.
             r.Screen.answer(typedPassword(""));
           },
       .forms = [](const rig&) { return std::vector{kPasswordForm}; },
       .dialogs = [](const rig&) { return std::vector{privateOffer()}; },
       .outcome = "Zadajte heslo"},

      {.name = "encrypted: back at the password form",
       .setup =
           [](rig& r) {
             r.Program = r.A.PrivateDisc / "PROGRAM" / "custodex";
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             // Closes the password form; the target has not been asked for yet.
             r.Screen.fail(errDialogCanceled);
           },
       .forms = [](const rig&) { return std::vector{kPasswordForm}; },
       .dialogs = [](const rig&) { return std::vector{privateOffer()}; },
       .outcome = "canceled"},
  };
  // Each walk gets its own rig, and a fatal failure in one ends that call of run() only.
  for (const walk& w : walks) run(w);
}

// Walks over the older archive, which has no manifest: the password is checked first, then come
// the target, a shorter confirmation and a closing message box.
TEST(RestoreFlow, SingleArchiveWalks) {
  // The wording states what could be checked for such an archive. The path of the published folder
  // is added in the walk, once it is known.
  const std::string verified =
      "Obnovené súbory: 2\nAutentifikácia šifrovania age: úspešná.\nVonkajší SHA-256: overený.\nStarší archív nemá "
      "manifest. SHA-256 jednotlivých súborov nebolo možné overiť.\n\n";
  const std::vector<walk> walks = {
      {.name = "the archive beside the program is restored and its checks reported",
       .setup =
           [](rig& r) {
             r.Program = r.A.LegacyFolder / "custodex";
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             r.Screen.answer(typedPassword(singletest::kPassphrase));
             expect(r, dialogKind::openProgress, progressScript::runs);
             expectTarget(r);
             r.Screen.answer(pressed("restore"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // The result arrives in this box, so the expected forms end with the confirmation.
             expect(r, dialogKind::showInfo, boxAnswer::ok);
           },
       .forms =
           [](const rig& r) {
             return std::vector{kPasswordForm, r.confirmLegacy()};
           },
       .dialogs =
           [&](const rig& r) {
             // The lambda refers to the text above by reference, which holds because the walks run
             // before this test returns. The question has no details, as nothing describes the
             // archive.
             return std::vector{rig::question("archív 2019.tar.age"), rig::progress(), rig::targetChooser(),
                                rig::progress(), r.legacyResultBox(verified + r.output())};
           },
       .result = published::complete,
       .files = [](const archives& a) { return a.LegacyFiles; }},

      {.name = "chosen in the file chooser, a wrong password is asked for again before the target; backed out",
       .setup =
           [](rig& r) {
             runsFromNowhere(r);
             expect(r, dialogKind::chooseFile, pathText(r.A.Legacy));
             r.Screen.answer(typedPassword("nesprávne"));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // Closes the repeated password form. Neither a target chooser nor a second check may
             // follow.
             r.Screen.fail(errDialogCanceled);
           },
       .forms =
           [](const rig&) {
             return std::vector{kPasswordForm, kPasswordAgainForm};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::fileChooser(r.A.Unpacked), rig::progress()};
           },
       .outcome = "canceled"},

      {.name = "back at the target chooser",
       .setup =
           [](rig& r) {
             r.Program = r.A.LegacyFolder / "custodex";
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             r.Screen.answer(typedPassword(singletest::kPassphrase));
             expect(r, dialogKind::openProgress, progressScript::runs);
             // The password was right, but no target is chosen, so no confirmation appears.
             expect(r, dialogKind::chooseFolder, errDialogCanceled);
           },
       .forms = [](const rig&) { return std::vector{kPasswordForm}; },
       .dialogs =
           [](const rig&) {
             return std::vector{rig::question("archív 2019.tar.age"), rig::progress(), rig::targetChooser()};
           },
       .outcome = "canceled"},

      {.name = "back at the confirmation",
       .setup =
           [](rig& r) {
             r.Program = r.A.LegacyFolder / "custodex";
             expect(r, dialogKind::askQuestion, boxAnswer::ok);
             r.Screen.answer(typedPassword(singletest::kPassphrase));
             expect(r, dialogKind::openProgress, progressScript::runs);
             expectTarget(r);
             // Queued after the password reply, so this failure meets the confirmation form, the
             // second one shown.
             r.Screen.fail(errDialogCanceled);
           },
       .forms =
           [](const rig& r) {
             return std::vector{kPasswordForm, r.confirmLegacy()};
           },
       .dialogs =
           [](const rig&) {
             return std::vector{rig::question("archív 2019.tar.age"), rig::progress(), rig::targetChooser()};
           },
       .outcome = "canceled"},
  };
  for (const walk& w : walks) run(w);
}

// The archive is named by its label, with its date, size, counts and (when a medium.json of the same
// archive tells them) its sets; an archive made before manifests carried the label goes by its
// identifier.
TEST(RestoreFlow, NamesTheArchiveByWhatIdentifiesIt) {
  jobManifest job = manifestHeader(kArchiveID, false, 2);
  job.SourceBytes = 1'500;
  job.OriginalFileCount = 3;
  job.PackageCount = 4;
  // Copied after the counts are set, so the two manifests differ in the identifier alone; a
  // medium.json of this one must be ignored for that reason.
  jobManifest other = job;
  other.ArchiveID = std::string(kOtherArchiveID);
  struct identityCase {
    std::string what;
    std::string name;
    std::function<void(const fs::path&)> lay;  // what lies around the manifest's folder
    std::string label;
    std::string discs;
  };
  // The sets are read from beside the manifest or from the folder of disc 1 below it. When the
  // record is absent, damaged or belongs to another archive, the text falls back to the plain
  // number of discs.
  const std::vector<identityCase> cases = {
      {"a disc: medium.json beside the manifest", "2026-03-01_10-00-00-5e1f0c2a",
       [&](const fs::path& f) { writeFile(f / "medium.json", mediumOf(job, 2, 2)); }, "2026-03-01_10-00-00-5e1f0c2a",
       "Disky v sade: 2 · Sady: 2"},
      {"the output folder: medium.json of disc 1 below it", "Rodinné fotky",
       [&](const fs::path& f) { writeFile(f / "disk01" / "medium.json", mediumOf(job, 1, 3)); }, "Rodinné fotky",
       "Disky v sade: 2 · Sady: 3"},
      {"no label, nothing beside", "", [](const fs::path&) {}, std::string(kArchiveID), "Disky: 2"},
      {"medium.json of another archive", "A",
       [&](const fs::path& f) { writeFile(f / "medium.json", mediumOf(other, 1, 2)); }, "A", "Disky: 2"},
      {"damaged medium.json", "A", [](const fs::path& f) { writeFile(f / "medium.json", "{\"schema\":"); }, "A",
       "Disky: 2"},
  };
  for (const identityCase& c : cases) {
    SCOPED_TRACE(c.what);
    const tempDir dir = scratch();
    c.lay(dir.path());
    // The label is changed in the shared manifest for each case. The records written by the cases
    // do not contain it, so the order of these steps does not matter to them.
    job.ArchiveName = c.name;
    const archiveIdentity identity = identifyArchive({.Folder = dir.path(), .Manifest = job});
    EXPECT_EQ(identity.Label, c.label);
    // The 1500 source bytes are shown in decimal units, 1500 / 1000 = 1.50 kB, with the exact
    // count in brackets.
    EXPECT_EQ(identity.Details, "Vytvorený: " + displayDate(job.CreatedAt) +
                                    " · Veľkosť: 1.50 kB (1500 bajtov)\nSúbory: 3 · Balíky: 4 · " + c.discs);
  }
}

// Which file the flow takes for which: the manifest in any letter case, the older archive by its
// last name element whatever the separators, and the one archive lying beside the program.
TEST(RestoreFlow, RecognisesArchivesByName) {
  struct nameCase {
    std::string path;
    bool job;
    bool single;
  };
  // The two functions take the name differently, one as a path and the other as text, so the row
  // with backslashes has the same result on every platform. A package "archive-000000001.tar"
  // counts as neither.
  for (const nameCase& c : std::vector<nameCase>{{"/disk/manifest.json", true, false},
                                                 {"/disk/MANIFEST.JSON", true, false},
                                                 {"/disk/Manifest.Json", true, false},
                                                 {"/disk/manifest.json.bak", false, false},
                                                 {"/disk/ARCHIV/archive-000000001.tar", false, false},
                                                 {"/disk/Archív.TAR.AGE", false, true},
                                                 {"C:\\Disk\\zaloha.tar.age\\", false, true},
                                                 {"/disk/zaloha.tar.age/", false, true},
                                                 {"/disk/zaloha.tar.age.txt", false, false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(isJobLocation(pathFromText(c.path)), c.job);
    EXPECT_EQ(isRecoveryArchive(c.path), c.single);
  }
}

TEST(RestoreFlow, OffersOnlyAnUnambiguousArchiveBesideTheProgram) {
  const tempDir dir = scratch();
  const fs::path one = dir.path() / "jeden";
  writeFile(one / "a.TAR.AGE", "x");
  // A folder whose name looks like an archive. If it were counted, there would be two candidates
  // and nothing would be offered.
  fs::create_directories(one / u8"priečinok.tar.age");  // not a file
  // A plain tar is not offered either, although the file chooser lets the user pick one.
  writeFile(one / "b.tar", "x");
  const fs::path two = dir.path() / "dva";
  writeFile(two / "a.tar.age", "x");
  writeFile(two / "b.tar.age", "x");
  EXPECT_EQ(defaultArchive(one / "custodex"), one / "a.TAR.AGE");
  // With two equal candidates the result is an empty path, so that the user chooses. A folder that
  // does not exist gives the same result below instead of an error.
  EXPECT_EQ(defaultArchive(two / "custodex"), fs::path());
  EXPECT_EQ(defaultArchive(dir.path() / u8"chýba" / "custodex"), fs::path());

  // A manifest that loads, beside the program or one folder up, is offered; one that does not load
  // is passed by.
  const archives& a = made();
  // An empty JSON object is not a valid manifest. The search has to go on to the older archive in
  // the same folder.
  writeFile(one / "manifest.json", "{}");
  EXPECT_EQ(autoArchiveLocation(one / "custodex", ""), one / "a.TAR.AGE");
  EXPECT_EQ(autoArchiveLocation(a.Disc2 / "custodex", ""), a.Disc2 / "manifest.json");
  EXPECT_EQ(autoArchiveLocation(a.Disc2 / "PROGRAM" / "custodex", ""), a.Disc2 / "manifest.json");
  // Nothing lies beside the program here, so the archive is found through the folder of the
  // launcher.
  EXPECT_EQ(autoArchiveLocation(dir.path() / "custodex", pathText(one / "CUSTODEX-Linux.run")), one / "a.TAR.AGE");
  EXPECT_EQ(autoArchiveLocation(dir.path() / "custodex", ""), fs::path());
}

}  // namespace
}  // namespace custodex
