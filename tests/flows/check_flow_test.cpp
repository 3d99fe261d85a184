// Walks through the check flow with a scripted screen and scripted dialogs over real prepared disc
// folders: every form and dialog the user meets, what the flow returns, and which protocols end up
// saved. The expected result texts come from a second run of the engine over the same media.
#include "flows/check_flow.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/version.hpp"
#include "formats/json/strict.hpp"
#include "platform/paths.hpp"
#include "testing/environment.hpp"
#include "testing/scripted_dialogs.hpp"
#include "testing/scripted_screen.hpp"
#include "ui/desktop_folders.hpp"
#include "verify/fake_mounts_testkit.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verification_text.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;
using testing::dialogCall;
using testing::dialogKind;
using testing::progressScript;

// Handed to the flow through ui(); formOf and the expected progress dialog then compare it as text
// to see that it was passed on.
constexpr std::string_view kIcon = "/tmp/ikona/mark.png";

// A form as the user saw it; actions as "label=value", with "*" after a primary one.
struct shownForm {
  std::string Title;
  std::string Text;
  std::vector<std::string> Actions;
  // The actions are compared as an ordered list, so the same buttons in another order make a
  // different form.
  bool operator==(const shownForm&) const = default;
};

// gtest picks this operator up to print both forms when a comparison fails; without it a mismatch
// would show only raw bytes.
std::ostream& operator<<(std::ostream& out, const shownForm& form) {
  out << "form{title=\"" << form.Title << "\" text=\"" << form.Text << "\" actions=[";
  for (const std::string& a : form.Actions) out << a << ";";
  return out << "]}";
}

// For example, the label "Hotovo" with the value "done" gives "Hotovo=done", and a primary
// "Spustiť kontrolu" with "start" gives "Spustiť kontrolu=start*".
std::string actionText(const uiAction& action) {
  return action.Label + "=" + action.Value + (action.Primary ? "*" : "");
}

// The form request the flow made, checked for what every one of its forms shares.
shownForm formOf(const screenRequest& request) {
  // These parts of a request have no place in shownForm, so a difference in them would be lost if
  // it were not checked here. The checks do not stop the test, and the form is still returned for
  // comparison.
  EXPECT_EQ(request.Kind, "form");
  EXPECT_EQ(request.Icon, kIcon);
  EXPECT_EQ(request.Warning, "");
  EXPECT_TRUE(request.Fields.empty());
  EXPECT_FALSE(request.Sources.has_value());
  shownForm form{.Title = request.Title, .Text = request.Text};
  for (const uiAction& action : request.Actions) form.Actions.push_back(actionText(action));
  return form;
}

// A form answer pressing the button with this value.
std::string pressed(std::string_view value) {
  // Drive paths are also sent as button values, so quotes and backslashes must be escaped to keep
  // the JSON valid: a"b becomes a\"b inside the answer. Control characters are not escaped, so a
  // value must not contain any.
  std::string quoted;
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return R"({"action":")" + quoted + R"(","values":{}})";
}

constexpr std::string_view kNoUnpacking = "Pri kontrole sa nevykonáva žiadne rozbaľovanie ani kopírovanie údajov.";
// resultForm appends this only while the result's summary is not complete. It starts with a blank
// line because it follows the engine's text directly.
constexpr std::string_view kMoreMedia =
    "\n\nVložte ďalší disk; poradie je ľubovoľné. Opakovaná kontrola nahradí výsledok toho istého média.";
// Each result form offers the same three actions in this order, whether or not the set is
// complete, with saving as the primary one.
const std::vector<std::string> kResultActions = {"Ďalšie / opakované médium=next", "Uložiť výsledok kontroly=save*",
                                                 "Hotovo=done"};

// One archive of two discs in one set, prepared with its reference beside the disc folders, a USB
// folder elsewhere, a fixture mount table, and the scripted screen and dialogs.
struct rig {
  // Tmp has to stay the first member: the initialisers of Prepared, Mounts, Usb and Runtime use
  // its path, and members are built in the order of declaration. It is also destroyed last, after
  // everything that refers to folders below it.
  tempDir Tmp = scratch();
  preparedOutput Prepared = prepareWithReference(Tmp.path() / "out", 2, 1);
  fakeMounts Mounts{Tmp.path() / "sys"};
  fs::path Usb = Tmp.path() / "usb";
  std::vector<fs::path> Drives;
  testing::scriptedScreen Screen;
  testing::scriptedDialogs Dialogs;

  // The unpacked runtime of the portable program, named in CUSTODEX_RUNTIME once a walk runs as it.
  fs::path Runtime = Tmp.path() / "custodex-runtime-Ab12Cd";
  // Empty unless inPortableProgram is called. It lives as long as the rig, so it is still held
  // when the expected forms and dialogs are worked out after the flow.
  std::optional<testing::scopedEnv> RuntimeEnv;

  // The folder must exist even in walks that save nothing, because usbFiles iterates over it and a
  // directory_iterator throws on a missing folder.
  rig() { fs::create_directories(Usb); }
  void inPortableProgram() {
    // The walk that saves into the runtime picks exactly this subfolder, so it has to exist; a
    // refusal then cannot come from a missing folder.
    fs::create_directories(Runtime / "usr/share/zenity");
    RuntimeEnv.emplace("CUSTODEX_RUNTIME", pathText(Runtime).c_str());
  }

  fs::path disc(int d) const { return discDir(Prepared, 1, d); }
  fs::path beside() const { return Prepared.Output / pathFromText(kReferenceFileName); }
  fs::path onUsb() const { return Usb / "referencia.json"; }
  // Takes the reference away from the disc folders, so that the flow has to ask for it.
  void moveReferenceToUsb() { fs::rename(beside(), onUsb()); }
  // The first `count` drives hold the discs in order and count as optical; further ones are empty.
  void offerDrives(int count) {
    // Only the two prepared discs can be real drives. offerDrives(5) lists disc 1, disc 2 and then
    // /media/cdrom3 to /media/cdrom5, which are merely named here, neither created nor mounted.
    // With 0 the list stays empty.
    for (int i = 1; i <= count; ++i) {
      if (i <= 2) {
        Drives.push_back(disc(i));
        Mounts.mount(disc(i), true);
      } else {
        Drives.push_back(pathFromText(sprintf("/media/cdrom%d", i)));
      }
    }
  }

  // Dialogs is passed as a pointer into this rig, so the rig must outlive the flow that uses the
  // returned value.
  flowUI ui() { return {.Screen = Screen.func(), .Dialogs = &Dialogs, .Icon = std::string(kIcon)}; }
  checkPlatform platform() const {
    // The drive list is copied when platform() is called, so offerDrives has to run before it;
    // drives added later would not reach the flow.
    return {.Drives = [drives = Drives] { return drives; }, .SourceKind = Mounts.kind()};
  }
  bool optical(const fs::path& source) const { return Mounts.kind()(source) == kSourceOptical; }

  // The forms the flow should show.
  shownForm sourceForm() const {
    // Builds the expected source form from the same drive list the platform offers, so one
    // function serves the walks without drives, with two and with five. The labels and texts are
    // written out here and not taken from the flow, so a changed wording shows as a failure.
    shownForm form{.Title = "Skontrolovať archív", .Text = std::string(kNoUnpacking) + "\n\n"};
    for (std::size_t i = 0; i < Drives.size(); ++i) {
      form.Text += sprintf("Mechanika %d: %s\n", i + 1, pathText(Drives[i]));
      // Each drive gets a line in the text, but only the first three get a button: five drives
      // give five lines and the buttons 1 to 3, followed by the browse button. The button's value
      // is the drive's path, and the first drive is the primary choice.
      if (i < 3) form.Actions.push_back(sprintf("Mechanika %d=%s%s", i + 1, pathText(Drives[i]), i == 0 ? "*" : ""));
    }
    if (Drives.empty())
      form.Text +=
          "Prístupné optické médium sa nenašlo. Vložte a pripojte disk, potom vyberte jeho koreňový priečinok. "
          "Priečinok na pevnom disku alebo USB sa označí ako diagnostika.\n";
    // Browsing is always offered as the last button, and becomes the primary one only when there
    // is no drive to prefer.
    form.Actions.push_back(std::string("Vybrať umiestnenie…=browse") + (Drives.empty() ? "*" : ""));
    return form;
  }
  static shownForm referenceForm() {
    return {.Title = "Referencia pred napálením",
            .Text =
                "Vyberte predzapisova-referencia.json z pracovného priečinka alebo USB. Stačí raz pre celú "
                "zákazku.\n\nBez nej možno vykonať diagnostické čítanie proti súčtom z média. Taká kontrola "
                "nepreukáže zhodu s prípravou pred napálením.",
            .Actions = {"Vybrať referenciu…=select*", "Bez referencie – diagnostika=diagnostic"}};
  }
  // The title depends on how the mount table classes the source: a mounted disc is announced as an
  // optical medium, while the same folder without a mount is a diagnostic check of a folder.
  shownForm startForm(const fs::path& source) const {
    return {.Title = optical(source) ? "Kontrola optického média" : "Kontrola priečinka – diagnostika",
            .Text = "Zdroj: " + pathText(source) + "\n\n" + std::string(kNoUnpacking),
            .Actions = {"Spustiť kontrolu=start*"}};
  }

  // A second run of the engine over the same media in the same order.
  struct oracle {
    // The session itself is kept, not just its result, because some walks go on to call save on it
    // or need the text of the last failure.
    verificationSession Run;
    std::string LastError;  // of the last reading, empty when it ended well
  };
  // Repeats what the flow should have asked of the engine: one session opened on the first medium,
  // then one check for each medium in the given order. The list must not be empty, since front()
  // is used. An empty reference path goes with kOriginUnavailable.
  oracle replay(const fs::path& reference, std::string_view origin, const std::vector<fs::path>& media) const {
    oracle o{mustHave(newVerificationSession(media.front(), reference, origin, Mounts.kind()), "session"), ""};
    // A failed reading does not end the replay, just as it does not end the flow. LastError is
    // overwritten each time, so it tells only about the last medium: after a good disc and an
    // unreadable folder it holds the folder's error.
    for (const fs::path& medium : media) o.LastError = failure(o.Run.check(Context(), medium));
    return o;
  }
  // The text is produced by the engine's own verificationText, so comparing it shows that the flow
  // read the right media with the right reference and origin; the wording of the result is not
  // tested here.
  shownForm resultForm(const fs::path& reference, std::string_view origin, const std::vector<fs::path>& media) const {
    const verificationResult result = replay(reference, origin, media).Run.result();
    std::string text = verificationText(result);
    if (!result.Summary.Complete) text += kMoreMedia;
    return {.Title = "Výsledok kontroly archívu", .Text = text, .Actions = kResultActions};
  }

  // The dialogs the flow should open.
  static dialogCall folderChooser() {
    return {.Kind = dialogKind::chooseFolder, .Title = "Vyberte disk alebo priečinok", .Start = directoryStart()};
  }
  static dialogCall referenceChooser() {
    return {.Kind = dialogKind::chooseFile,
            .Title = "Vyberte predzápisovú referenciu",
            .Start = directoryStart(),
            .Filters = {{"Predzápisová referencia JSON", {"*.json"}}}};
  }
  static dialogCall progress() {
    return {.Kind = dialogKind::openProgress,
            .Title = programTitle(),
            .CancelLabel = "Zrušiť",
            .IconPath = std::string(kIcon)};
  }
  // It opens in the person's home folder and proposes a name the person recognises later: the
  // fixture's manifest has no name, so the archive's day and the first digits of its identifier.
  dialogCall saveChooser() const {
    // The name joins the first ten characters of CreatedAt, the first eight of the archive
    // identifier and a fixed ending. It does not depend on the media read, so the same proposal is
    // expected after one disc, after both, and when the chooser is asked again.
    return {.Kind = dialogKind::chooseSaveFile,
            .Title = "Uložiť výsledok kontroly",
            .Start = directoryStart(),
            .Filters = {{"JSON protokol", {"*.json"}}},
            .ProposedName = "CUSTODEX_" + Prepared.Manifest.CreatedAt.substr(0, 10) + "_" +
                            std::string(kArchiveID.substr(0, 8)) + "-overenie.json"};
  }
  static dialogCall errorBox(std::string text) {
    return {.Kind = dialogKind::showError, .Title = programTitle(), .Text = std::move(text)};
  }
  static dialogCall savedBox() {
    return {.Kind = dialogKind::showInfo,
            .Title = programTitle(),
            .Text = "Výsledok kontroly bol uložený. Nič sa neodoslalo na internet."};
  }

  // All names in the folder are collected, not only the expected protocol, so a stray or
  // half-written file left beside it fails the comparison. A set makes the order of the directory
  // listing irrelevant.
  std::set<std::string> usbFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Usb)) names.insert(entry.path().filename().string());
    return names;
  }
};

// One path through the flow. The parts are functions of the rig because paths such as the discs
// and the USB folder are known only once the walk's own rig has been built. script runs before the
// flow; forms, dialogs and savedRun run after it and may replay the engine.
struct walk {
  std::string name;
  int drives = 0;
  bool referenceOnUsb = false;
  std::function<void(rig&)> script;  // the screen's and the dialogs' answers
  std::function<std::vector<shownForm>(const rig&)> forms;
  std::function<std::vector<dialogCall>(const rig&)> dialogs;
  // Any other non-empty word selects the last branch of the loop below, which is written for an
  // unusable reference and takes the expected text from the engine; the word itself is not
  // compared.
  std::string outcome;             // "" success, "canceled" the user backing out, else the error's text
  std::set<std::string> usbFiles;  // what the USB folder holds afterwards
  // The saved protocol and the media the engine checked for it (reference, origin, media).
  std::string savedProtocol;
  // Called only when savedProtocol is set, so the two must be given together: calling an empty
  // std::function throws.
  std::function<rig::oracle(const rig&)> savedRun;
};

// Each walk scripts the answers, runs checkFlow once, and then compares what it returned, the
// forms and dialogs in order, the files on the USB folder and, where one was saved, the protocol.
// A new walk needs only a new table entry, with its expected forms listed one for each form
// answer.
TEST(CheckFlow, Walks) {
  // The common case of a reference found beside the discs. The walks capture this helper by
  // reference, which holds because both live until the end of the test.
  const auto autoRef = [](const rig& r, std::vector<fs::path> media) {
    return r.resultForm(r.beside(), kOriginAutomatic, media);
  };
  const std::vector<walk> walks = {
      {.name = "reference found beside the discs, protocol saved as \"protokol\"",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             // The chosen name has no extension, and the file is expected as "protokol.json": the
             // flow has to add it.
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Usb / "protokol"));
             r.Dialogs.expect(dialogKind::showInfo, boxAnswer::ok);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             const shownForm result = autoRef(r, {r.disc(1)});
             // The result form is listed twice, since it comes back after the save, and only the
             // "done" there ends the check.
             return std::vector{r.sourceForm(), r.startForm(r.disc(1)), result, result};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::folderChooser(), rig::progress(), r.saveChooser(), rig::savedBox()};
           },
       .usbFiles = {"protokol.json"},
       .savedProtocol = "protokol.json",
       .savedRun = [](const rig& r) { return r.replay(r.beside(), kOriginAutomatic, {r.disc(1)}); }},

      {.name = "\"PROTOKOL.JSON\" keeps its name; closing the result form ends the check",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(2)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             // The extension is recognised whatever its case, so the file must not end up as
             // "PROTOKOL.JSON.json".
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Usb / "PROTOKOL.JSON"));
             r.Dialogs.expect(dialogKind::showInfo, boxAnswer::ok);
             // Once there is a result, closing its form counts as finishing: the walk expects
             // success here, while the same cancellation on an earlier form makes the flow return
             // "canceled".
             r.Screen.fail(errDialogCanceled);
           },
       .forms =
           [&](const rig& r) {
             const shownForm result = autoRef(r, {r.disc(2)});
             return std::vector{r.sourceForm(), r.startForm(r.disc(2)), result, result};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::folderChooser(), rig::progress(), r.saveChooser(), rig::savedBox()};
           },
       .usbFiles = {"PROTOKOL.JSON"},
       .savedProtocol = "PROTOKOL.JSON",
       .savedRun = [](const rig& r) { return r.replay(r.beside(), kOriginAutomatic, {r.disc(2)}); }},

      {.name = "without a reference nearby: a diagnostic check against the disc's own sums",
       .referenceOnUsb = true,
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             // With the reference moved away, the flow asks for it between the choice of the
             // folder and the start form. This answer goes on without one, so no file chooser
             // opens.
             r.Screen.answer(pressed("diagnostic"));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Usb / "diag.json"));
             r.Dialogs.expect(dialogKind::showInfo, boxAnswer::ok);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [](const rig& r) {
             // The empty path stands for no reference, and the origin must say so too; otherwise
             // the expected text would not be that of a diagnostic check.
             const shownForm result = r.resultForm({}, kOriginUnavailable, {r.disc(1)});
             return std::vector{r.sourceForm(), rig::referenceForm(), r.startForm(r.disc(1)), result, result};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::folderChooser(), rig::progress(), r.saveChooser(), rig::savedBox()};
           },
       .usbFiles = {"referencia.json", "diag.json"},
       .savedProtocol = "diag.json",
       .savedRun = [](const rig& r) { return r.replay({}, kOriginUnavailable, {r.disc(1)}); }},

      {.name = "without a reference nearby: the user picks it",
       .referenceOnUsb = true,
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(2)));
             r.Screen.answer(pressed("select"));
             r.Dialogs.expect(dialogKind::chooseFile, pathText(r.onUsb()));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [](const rig& r) {
             // The start form is the same as with a reference found by itself; the difference
             // shows only in the result, where the origin is kOriginSelected and the path is the
             // one on the USB folder.
             return std::vector{r.sourceForm(), rig::referenceForm(), r.startForm(r.disc(2)),
                                r.resultForm(r.onUsb(), kOriginSelected, {r.disc(2)})};
           },
       .dialogs =
           [](const rig&) {
             return std::vector{rig::folderChooser(), rig::referenceChooser(), rig::progress()};
           },
       .usbFiles = {"referencia.json"}},

      {.name = "backing out of the source form",
       .script = [](rig& r) { r.Screen.fail(errDialogCanceled); },
       .forms = [](const rig& r) { return std::vector{r.sourceForm()}; },
       .dialogs = [](const rig&) { return std::vector<dialogCall>{}; },
       .outcome = "canceled"},

      {.name = "backing out of the folder chooser",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, errDialogCanceled);
           },
       .forms = [](const rig& r) { return std::vector{r.sourceForm()}; },
       .dialogs = [](const rig&) { return std::vector{rig::folderChooser()}; },
       .outcome = "canceled"},

      {.name = "backing out of the reference form",
       .referenceOnUsb = true,
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             // The folder has been chosen but nothing was read yet, so the expected dialogs end
             // with the folder chooser and no progress dialog follows.
             r.Screen.fail(errDialogCanceled);
           },
       .forms =
           [](const rig& r) {
             return std::vector{r.sourceForm(), rig::referenceForm()};
           },
       .dialogs = [](const rig&) { return std::vector{rig::folderChooser()}; },
       .outcome = "canceled",
       .usbFiles = {"referencia.json"}},

      {.name = "backing out of the reference chooser",
       .referenceOnUsb = true,
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("select"));
             r.Dialogs.expect(dialogKind::chooseFile, errDialogCanceled);
           },
       .forms =
           [](const rig& r) {
             // Cancelling the file chooser ends the flow at once; the reference form is not shown
             // a second time.
             return std::vector{r.sourceForm(), rig::referenceForm()};
           },
       .dialogs =
           [](const rig&) {
             return std::vector{rig::folderChooser(), rig::referenceChooser()};
           },
       .outcome = "canceled",
       .usbFiles = {"referencia.json"}},

      {.name = "backing out of the start form",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.fail(errDialogCanceled);
           },
       .forms =
           [](const rig& r) {
             return std::vector{r.sourceForm(), r.startForm(r.disc(1))};
           },
       .dialogs = [](const rig&) { return std::vector{rig::folderChooser()}; },
       .outcome = "canceled"},

      {.name = "backing out of the save chooser, then of the next medium's form and its chooser",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             // From here on a result exists, so each way of backing out returns to the result form
             // and does not end the check, as the same steps would before the first reading.
             r.Dialogs.expect(dialogKind::chooseSaveFile, errDialogCanceled);
             r.Screen.answer(pressed("next"));
             // The first "next" is cancelled on the source form itself, so no chooser opens; the
             // second goes one step further and is cancelled in the folder chooser.
             r.Screen.fail(errDialogCanceled);
             r.Screen.answer(pressed("next"));
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, errDialogCanceled);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             const shownForm result = autoRef(r, {r.disc(1)});
             // Traced in order: source, start, result; the cancelled save brings the result back;
             // then source and result for each of the two abandoned attempts at another medium.
             // The unchanged text shows that these attempts leave the result as it was.
             return std::vector{r.sourceForm(), r.startForm(r.disc(1)), result, result, r.sourceForm(),
                                result,         r.sourceForm(),         result};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::folderChooser(), rig::progress(), r.saveChooser(), rig::folderChooser()};
           }},

      {.name = "a second medium, the last one first, completes the set",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(2)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("next"));
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Usb / "obe.json"));
             r.Dialogs.expect(dialogKind::showInfo, boxAnswer::ok);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             // The media are replayed in the order they were inserted, disc 2 first, because the
             // session is opened on the first medium of the list.
             const shownForm both = autoRef(r, {r.disc(2), r.disc(1)});
             // The second medium goes from the source form straight to its start form: the
             // reference is settled once for the whole session. The complete result appears twice,
             // before and after the save.
             return std::vector{r.sourceForm(),
                                r.startForm(r.disc(2)),
                                autoRef(r, {r.disc(2)}),
                                r.sourceForm(),
                                r.startForm(r.disc(1)),
                                both,
                                both};
           },
       .dialogs =
           [](const rig& r) {
             return std::vector{rig::folderChooser(), rig::progress(), rig::folderChooser(),
                                rig::progress(),      r.saveChooser(), rig::savedBox()};
           },
       .usbFiles = {"obe.json"},
       .savedProtocol = "obe.json",
       .savedRun =
           [](const rig& r) {
             return r.replay(r.beside(), kOriginAutomatic, {r.disc(2), r.disc(1)});
           }},

      {.name = "a save into an existing file is refused and the result form comes back",
       .script =
           [](rig& r) {
             // The file must exist before the flow runs. The walk then picks "stary", which
             // becomes "stary.json" once the extension is added, so the clash arises only with the
             // completed name.
             writeFile(r.Usb / "stary.json", "{}");
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Usb / "stary"));
             r.Dialogs.expect(dialogKind::showError, boxAnswer::ok);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             const shownForm result = autoRef(r, {r.disc(1)});
             return std::vector{r.sourceForm(), r.startForm(r.disc(1)), result, result};
           },
       .dialogs =
           [](const rig& r) {
             const rig::oracle o = r.replay(r.beside(), kOriginAutomatic, {r.disc(1)});
             // Saving the replayed session to the same path gives the engine's own refusal, which
             // the error box should show word for word. This works because the old file is still
             // there; the next check makes sure that there was a refusal at all.
             const std::string refused = failure(o.Run.save(r.Usb / "stary.json"));
             EXPECT_NE(refused, "");
             return std::vector{rig::folderChooser(), rig::progress(), r.saveChooser(), rig::errorBox(refused)};
           },
       .usbFiles = {"stary.json"}},

      {.name = "a save into the portable program's runtime is refused in words and the chooser asked again",
       .script =
           [](rig& r) {
             // The runtime folder and its variable have to be in place before checkFlow is called,
             // which holds because the script runs first.
             r.inPortableProgram();
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("save"));
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Runtime / "usr/share/zenity/protokol"));
             r.Dialogs.expect(dialogKind::showError, boxAnswer::ok);
             // The chooser is asked again straight after the error box, so this answer follows
             // without a button press between them, and the forms below list the result only
             // twice.
             r.Dialogs.expect(dialogKind::chooseSaveFile, pathText(r.Usb / "protokol"));
             r.Dialogs.expect(dialogKind::showInfo, boxAnswer::ok);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             const shownForm result = autoRef(r, {r.disc(1)});
             return std::vector{r.sourceForm(), r.startForm(r.disc(1)), result, result};
           },
       .dialogs =
           [](const rig& r) {
             // This runs after the flow, so it shows that the refusal came before anything was
             // written; the file is looked for under its completed name.
             EXPECT_FALSE(fs::exists(r.Runtime / "usr/share/zenity/protokol.json"));
             return std::vector{
                 rig::folderChooser(),
                 rig::progress(),
                 r.saveChooser(),
                 rig::errorBox("Do priečinka " + pathText(r.Runtime / "usr/share/zenity") +
                               " sa výsledok nedá uložiť: je to dočasný priečinok programu, ktorý sa po skončení "
                               "programu vymaže aj so všetkým, čo obsahuje.\n\nVyberte priečinok, ktorý zostane, "
                               "napríklad domovský priečinok alebo USB kľúč."),
                 r.saveChooser(),
                 rig::savedBox()};
           },
       .usbFiles = {"protokol.json"},
       .savedProtocol = "protokol.json",
       .savedRun = [](const rig& r) { return r.replay(r.beside(), kOriginAutomatic, {r.disc(1)}); }},

      {.name = "a medium that cannot be read is said in an error box and the result form follows",
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("next"));
             r.Screen.answer(pressed("browse"));
             // The whole output holds the reference itself: no medium to read.
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.Prepared.Output));
             // The start form and the progress dialog still appear for this folder, because only
             // the reading itself finds that there is no medium in it.
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Dialogs.expect(dialogKind::showError, boxAnswer::ok);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             const shownForm result = autoRef(r, {r.disc(1)});
             // The last form is worked out from a replay over both the disc and the failed folder,
             // so whatever the engine records about a failed reading must show there as well.
             return std::vector{
                 r.sourceForm(), r.startForm(r.disc(1)),         result,
                 r.sourceForm(), r.startForm(r.Prepared.Output), autoRef(r, {r.disc(1), r.Prepared.Output})};
           },
       .dialogs =
           [](const rig& r) {
             const rig::oracle o = r.replay(r.beside(), kOriginAutomatic, {r.disc(1), r.Prepared.Output});
             // Guards the expectation below: if the replay could read the folder, the box text
             // would end in an empty error and the walk would no longer test a failure.
             EXPECT_NE(o.LastError, "");
             return std::vector{rig::folderChooser(), rig::progress(), rig::folderChooser(), rig::progress(),
                                rig::errorBox("Médium sa nepodarilo úplne prečítať.\n" + o.LastError)};
           }},

      {.name = "two drives: the second one is chosen and read as an optical medium",
       .drives = 2,
       .script =
           [](rig& r) {
             // A drive button sends the drive's path as its value, so the source is known at once
             // and no folder chooser is expected.
             r.Screen.answer(pressed(pathText(r.disc(2))));
             r.Screen.answer(pressed("start"));
             r.Dialogs.expect(dialogKind::openProgress, progressScript::runs);
             r.Screen.answer(pressed("done"));
           },
       .forms =
           [&](const rig& r) {
             return std::vector{r.sourceForm(), r.startForm(r.disc(2)), autoRef(r, {r.disc(2)})};
           },
       .dialogs = [](const rig&) { return std::vector{rig::progress()}; }},

      {.name = "five drives: five lines, three buttons",
       .drives = 5,
       .script =
           [](rig& r) {
             r.Screen.answer(pressed(pathText(r.disc(1))));
             // Only the source form matters here, so the walk backs out at the start form and no
             // disc is read.
             r.Screen.fail(errDialogCanceled);
           },
       .forms =
           [](const rig& r) {
             return std::vector{r.sourceForm(), r.startForm(r.disc(1))};
           },
       .dialogs = [](const rig&) { return std::vector<dialogCall>{}; },
       .outcome = "canceled"},

      {.name = "an unusable reference ends the check with the engine's error",
       .referenceOnUsb = true,
       .script =
           [](rig& r) {
             r.Screen.answer(pressed("browse"));
             r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
             r.Screen.answer(pressed("select"));
             // The disc's own manifest is an existing JSON file but no reference, so the choice
             // goes through and the engine then refuses it.
             r.Dialogs.expect(dialogKind::chooseFile, pathText(r.disc(1) / "manifest.json"));
           },
       .forms =
           [](const rig& r) {
             // No start form follows: the session is opened, and fails, before the user could
             // start a reading. The error is returned to the caller and not shown in a box, as the
             // dialogs below confirm.
             return std::vector{r.sourceForm(), rig::referenceForm()};
           },
       .dialogs =
           [](const rig&) {
             return std::vector{rig::folderChooser(), rig::referenceChooser()};
           },
       .outcome = "unusable",
       .usbFiles = {"referencia.json"}},
  };
  for (const walk& w : walks) {
    SCOPED_TRACE(w.name);
    // A fresh rig for each walk gives it its own folders and scripts, so nothing saved or moved in
    // one walk is seen by the next. Drives and the reference are set up before the script, and all
    // of it before the flow.
    rig r;
    r.offerDrives(w.drives);
    if (w.referenceOnUsb) r.moveReferenceToUsb();
    w.script(r);

    const Result<> ran = checkFlow(r.ui(), r.platform());

    if (w.outcome.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(ran.has_value()) << ran.error().message();
    } else if (w.outcome == "canceled") {
      ASSERT_FALSE(ran.has_value());
      EXPECT_TRUE(is(ran.error(), errDialogCanceled)) << ran.error().message();
    } else {
      ASSERT_FALSE(ran.has_value());
      // The engine's own refusal of this reference, unchanged.
      const std::string expected =
          failure(newVerificationSession(r.disc(1), r.disc(1) / "manifest.json", kOriginSelected, r.Mounts.kind()));
      // Without this, an engine that accepted the manifest would give an empty expected text, and
      // the comparison below would hide the reason.
      EXPECT_NE(expected, "");
      EXPECT_EQ(ran.error().message(), expected);
    }

    std::vector<shownForm> forms;
    for (const screenRequest& request : r.Screen.shown()) forms.push_back(formOf(request));
    const std::vector<shownForm> expectedForms = w.forms(r);
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves the whole
    // test, so the walks after this one are not run.
    ASSERT_EQ(forms.size(), expectedForms.size());
    for (std::size_t i = 0; i < forms.size(); ++i) EXPECT_EQ(forms[i], expectedForms[i]) << "form " << i;
    EXPECT_EQ(r.Dialogs.calls(), w.dialogs(r));
    EXPECT_TRUE(r.Dialogs.finished());
    // Every progress dialog was closed, whatever became of its reading.
    for (const auto& log : r.Dialogs.progress()) EXPECT_TRUE(log->Closed);

    // Walks that save nothing leave usbFiles empty or name only what was there before, so an
    // unexpected protocol is caught here too.
    EXPECT_EQ(r.usbFiles(), w.usbFiles);
    if (!w.savedProtocol.empty()) {
      verificationResult saved;
      const Result<> decoded = jsonStrict(readFile(r.Usb / pathFromText(w.savedProtocol)), saved);
      ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
      const verificationResult expected = w.savedRun(r).Run.result();
      // The summary and the reference are compared in full, but the media only by their number, so
      // a difference inside one medium's entry does not fail the walk.
      EXPECT_EQ(saved.Summary, expected.Summary);
      EXPECT_EQ(saved.Reference, expected.Reference);
      EXPECT_EQ(saved.Media.size(), expected.Media.size());
    }
  }
}

TEST(CheckFlow, ACancelledReadingShowsNoBoxAndTheResultFollows) {
  rig r;
  r.Screen.answer(pressed("browse"));
  r.Dialogs.expect(dialogKind::chooseFolder, pathText(r.disc(1)));
  r.Screen.answer(pressed("start"));
  // The progress dialog is dismissed at its first report, so the reading starts and is cut short.
  // Walks has no such case: the test looks for selected parts of the result and does not compare
  // the whole text with a replay.
  r.Dialogs.expect(dialogKind::openProgress, progressScript::dismissedAtFirstReport);
  r.Screen.answer(pressed("done"));

  const Result<> ran = checkFlow(r.ui(), r.platform());
  // Cancelling a reading is not cancelling the check: the flow goes on to the result form and ends
  // successfully on "done".
  EXPECT_TRUE(ran.has_value()) << ran.error().message();

  // The list ends with the progress dialog, which is how the test sees that no error box was
  // opened for the interruption.
  EXPECT_EQ(r.Dialogs.calls(), (std::vector{rig::folderChooser(), rig::progress()}));
  ASSERT_EQ(r.Dialogs.progress().size(), 1u);
  EXPECT_FALSE(r.Dialogs.progress()[0]->Completed);
  // Source, start and result form; the exact number is required because the third is indexed next.
  ASSERT_EQ(r.Screen.shown().size(), 3u);
  const shownForm result = formOf(r.Screen.shown()[2]);
  EXPECT_EQ(result.Title, "Výsledok kontroly archívu");
  EXPECT_EQ(result.Actions, kResultActions);
  // The interrupted reading is part of the result, and the set is still to be completed.
  EXPECT_NE(result.Text.find("Čítanie: prerušené"), std::string::npos) << result.Text;
  EXPECT_TRUE(result.Text.ends_with(kMoreMedia)) << result.Text;
}

}  // namespace
}  // namespace custodex
