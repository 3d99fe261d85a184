// The three flows of the program on a real X display, driven as a person would: the program itself
// with its real screens and zenity dialogs creates a PRIVATE archive of a small folder, restores it
// from its published disc folder and checks that disc folder, then ends when its home screen closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "base/time.hpp"
#include "base/version.hpp"
#include "create/interrupted_creation.hpp"
#include "create/unfinished_jobs.hpp"
#include "flows/archive_identity.hpp"
#include "flows/create_flow_testkit.hpp"
#include "formats/json/strict.hpp"
#include "media/web_export.hpp"
#include "package/job_manifest.hpp"
#include "platform/process.hpp"
#include "testing/display.hpp"
#include "testing/distribution.hpp"
#include "testing/environment.hpp"
#include "testing/files.hpp"
#include "testing/locations.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"
#include "verify/verification_protocol.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::displayTool;
using testing::outcomeText;

constexpr const char* kPassword = "tajne heslo 7";
constexpr const char* kConsent =
    "Rozumiem, že pri strate hesla nebude možné obnoviť prístup k údajom v tomto šifrovanom archíve.";
// Work under a progress dialog (a scan, the archive, a restore, a check) takes seconds here; the
// limits only keep a hang from stalling the run.
constexpr const char* kWorkLimit = "90";
constexpr auto kToolLimit = 120s;
constexpr auto kHangGuard = 60s;

// Every file below folder by its "/"-separated path, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = testing::readFile(entry.path());
  return files;
}

std::vector<fs::path> entriesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

const char* screenshotDir() { return std::getenv("CUSTODEX_SCREENSHOT_DIR"); }

// When pictures are asked for, the presentation process is started through a recorder that keeps
// every screen request the program hands it (numbered in order), so that each picture comes with
// the request behind it: scripts/screenshots draws the same requests in the Windows window.
fs::path requestRecorder(const fs::path& folder) {
  fs::create_directories(folder / "requests");
  const fs::path script = folder / "record-requests";
  testing::writeFile(script, sprintf("#!/bin/sh\n"
                                     "n=$(ls '%s' | wc -l)\n"
                                     "tee \"$(printf '%s/%%04d.json' \"$n\")\" | /usr/bin/python3 \"$@\"\n",
                                     (folder / "requests").string(), (folder / "requests").string()));
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Saves the program's window under `name` when CUSTODEX_SCREENSHOT_DIR asks for pictures, with the
// request of the screen shown (the last one recorded) as `name`.json.
Result<std::string> picture(const std::string& name, const fs::path& recorded) {
  const char* dir = screenshotDir();
  if (dir == nullptr) return std::string();
  std::vector<fs::path> requests;
  for (const auto& entry : fs::directory_iterator(recorded / "requests")) requests.push_back(entry.path());
  if (requests.empty()) return Error("no screen request was recorded");
  fs::copy_file(*std::max_element(requests.begin(), requests.end()), fs::path(dir) / (name + ".json"),
                fs::copy_options::overwrite_existing);
  return displayTool(
      {"screenshot", (fs::path(dir) / (name + ".png")).string(), "--window-name", "CUSTODEX " + buildVersionText()});
}

// Answers a zenity chooser by typing a whole path into its location field and pressing Enter; a
// folder's path goes with a separator at its end. While a folder's name is typed the chooser may
// complete it and open a list of its subfolders, which can take that Enter: OK then chooses the
// folder typed, pressed once more when the list took the first press too. The folders chosen hold
// no subfolders where the test can help it, so that no list comes.
Result<> chooseByTyping(const std::string& title, const std::string& path, bool nameField = false) {
  TRY(displayTool({"wait", title, "--role", "file chooser"}));
  // A save chooser has its name field focused with the proposed name, which the path replaces.
  TRY(displayTool({"key", nameField ? "ctrl+a" : "ctrl+l", "--window-name", title}));
  TRY(testing::typeIntoFocus(path));
  TRY(displayTool({"key", "Return", "--window-name", title}));
  for (int press = 0; press < 2; ++press) {
    if (displayTool({"wait-gone", title, "--role", "file chooser", "--timeout", "5"})) return {};
    static_cast<void>(displayTool({"press", "OK", "--role", "push button", "--timeout", "2"}));
  }
  TRY(displayTool({"wait-gone", title, "--role", "file chooser", "--timeout", "5"}));
  return {};
}

std::string folderText(const fs::path& folder) { return folder.string() + "/"; }

// The screen as it was when a step failed, to see why: saved beside the pictures when they are asked for.
std::string failureShot() {
  const char* dir = std::getenv("CUSTODEX_SCREENSHOT_DIR");
  const fs::path file = fs::path(dir != nullptr ? dir : "/tmp") / "flow-failed.png";
  const Result<std::string> shot = displayTool({"screenshot", file.string()});
  return shot ? "the screen is in " + file.string() : std::string();
}

#define DRIVE(...) ASSERT_EQ(outcomeText(displayTool({__VA_ARGS__}, kToolLimit)), "<success>") << failureShot()
#define CHOOSE(...) ASSERT_EQ(outcomeText(chooseByTyping(__VA_ARGS__)), "<success>")
#define PICTURE(name) ASSERT_EQ(outcomeText(picture(name, base)), "<success>")

TEST(flowsDisplay, CreatesRestoresAndChecksAPrivateArchive) {
  const tempDir tmp = testing::scratch();
  // Typed into the choosers with the keyboard: the folders on the way have plain names.
  const fs::path base = fs::canonical(tmp.path());
  const fs::path home = base / "home", programTmp = base / "tmp", out = base / "vystup", target = base / "obnova";
  const fs::path source = base / "zdroje" / "Dokumenty";
  for (const fs::path& folder : {home, programTmp, out, target}) fs::create_directories(folder);
  testing::writeFile(source / "list.txt", "alfa\nbeta\n");
  testing::writeFile(source / u8"Účet č. 1 – ťažký.txt", "žltučký kôň\n");
  testing::writeFile(source / u8"obrázok.bin", testing::contentOf(40'000, 5));
  const std::map<std::string, std::string> sources = filesIn(source.parent_path());

  // The display keeps its own folders elsewhere: what the program leaves in its TMPDIR shows.
  const testing::virtualDisplay display;
  const testing::scopedEnv homeEnv("HOME", home.c_str());
  const testing::scopedEnv tmpEnv("TMPDIR", programTmp.c_str());
  const testing::scopedEnv programs("CUSTODEX_PROGRAM_DIR", testing::writeDistribution(base / "dist").c_str());
  // An interrupted creation where people put things: a folder in the home folder.
  const fs::path unfinished = testing::interruptedCreation(home / "Archiv", {source.parent_path().string()},
                                                           base / "dist", false, nowUnixSeconds());
  ASSERT_FALSE(unfinished.empty());
  const std::string presenter = screenshotDir() != nullptr ? requestRecorder(base).string() : "/usr/bin/python3";
  const testing::scopedEnv recorder("CUSTODEX_PYTHON", presenter.c_str());

  Result<runningProcess> started = runningProcess::start(testing::builtProgram("custodex"), {});
  ASSERT_TRUE(started) << started.error().message();
  runningProcess& program = *started;

  // ---- creation
  DRIVE("press", "Vytvoriť archív");
  // The first screen says what each of its two ways does.
  ASSERT_EQ(testing::printed(displayTool({"text"})), createflowtest::kStartText);
  DRIVE("wait", "Vytvoriť archív", "--role", "label");
  PICTURE("flow-create-start");
  DRIVE("press", "Pokračovať →");
  DRIVE("press", "Pridať priečinok");
  CHOOSE("Vyberte zdrojový priečinok", folderText(source));
  // The form comes again with the folder measured.
  std::int64_t bytes = 0;
  for (const auto& [name, content] : sources) bytes += static_cast<std::int64_t>(content.size());
  DRIVE("wait",
        sprintf("Vybrané zdrojové údaje: %s (%d bajtov)\nPridajte súbory alebo celé priečinky. Rozdelenie archívu "
                "zabezpečí program.",
                decimalVolume(bytes), bytes),
        "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-create-sources");
  // PRIVATE is the protection proposed: the password form follows the medium.
  DRIVE("press", "Pokračovať →");
  DRIVE("wait", "Veľkosť vybraných údajov");
  DRIVE("press", "Pokračovať →");
  DRIVE("wait", "Vyberte archivačné médium", "--timeout", kWorkLimit);
  DRIVE("press", "Pokračovať →");
  DRIVE("wait", "PRIVATE – ochrana heslom");
  // Without the consent and two equal passwords there is no going on.
  ASSERT_EQ(testing::printed(displayTool({"enabled", "Potvrdiť heslo →"})), "disabled");
  DRIVE("press", kConsent);
  DRIVE("type", "Heslo", kPassword);
  DRIVE("type", "Heslo ešte raz", kPassword);
  ASSERT_EQ(testing::printed(displayTool({"enabled", "Potvrdiť heslo →"})), "enabled");
  DRIVE("press", "Potvrdiť heslo →");
  CHOOSE("Kam uložiť pracovný priečinok archívu?", folderText(out));
  // Plain portable names need no approval: the summary comes straight away.
  DRIVE("wait", "Pripravené na vytvorenie", "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-create-summary");
  DRIVE("press", "Vytvoriť archív");
  DRIVE("wait", "Údaje sú pripravené na odovzdanie", "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-create-result");
  DRIVE("press", "Hotovo");

  const std::vector<fs::path> published = entriesStartingWith(out, "CUSTODEX_");
  ASSERT_EQ(published.size(), 1u) << "one published archive, no work folder left";
  ASSERT_EQ(entriesStartingWith(out, "").size(), 1u);
  const fs::path archive = published.front();
  const std::vector<fs::path> discs = entriesStartingWith(archive, "disk");
  ASSERT_EQ(discs.size(), 1u);
  const fs::path disc = discs.front();
  ASSERT_TRUE(fs::is_regular_file(disc / "manifest.json"));
  ASSERT_TRUE(fs::is_regular_file(archive / "predzapisova-referencia.json"));
  // Encrypted: no source name or content shows in the packages.
  for (const auto& [name, bytes] : filesIn(disc / "ARCHIV")) {
    EXPECT_TRUE(name.ends_with(".tar.age")) << name;
    EXPECT_EQ(bytes.find("žltučký kôň"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("list.txt"), std::string::npos) << name;
  }

  // ---- continuing the interrupted creation: offered without a chooser, then published
  std::vector<unfinishedJob> offered;
  {
    // The places the program searches, as it sees them: it was started from the build folder and
    // chose `out` for the archive above.
    const testing::scopedEnv asProgram("CUSTODEX_ORIGIN", testing::builtProgram("custodex").c_str());
    const Result<std::vector<unfinishedJob>> found = findUnfinishedJobs(Context(), unfinishedSearchPlaces({out}));
    ASSERT_TRUE(found) << found.error().message();
    offered = *found;
  }
  ASSERT_FALSE(offered.empty());
  ASSERT_EQ(offered.front().WorkFolder, unfinished);
  DRIVE("press", "Vytvoriť archív");
  DRIVE("press", "Pokračovať v rozpracovanej príprave");
  DRIVE("wait", createflowtest::unfinishedChoiceText(offered), "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-create-continue");
  DRIVE("press", "Pokračovať →");
  DRIVE("wait", "Údaje sú pripravené na odovzdanie", "--timeout", kWorkLimit);
  DRIVE("press", "Hotovo");
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_TRUE(fs::is_regular_file(offered.front().Published / "predzapisova-referencia.json"));

  // ---- restore
  DRIVE("press", "Obnoviť archív");
  CHOOSE("Vyberte archív CUSTODEX", (disc / "manifest.json").string());
  DRIVE("wait", "Odomknúť archív");
  // A mistyped password is found on the disc's first package at once, and asked for again.
  DRIVE("type", "Heslo k archívu", "nesprávne heslo");
  DRIVE("press", "Pokračovať →");
  DRIVE("wait", "Zadané heslo nie je správne. Zadajte ho znova.", "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-restore-password-again");
  DRIVE("type", "Heslo k archívu", kPassword);
  DRIVE("press", "Pokračovať →");
  CHOOSE("Kam chcete údaje obnoviť?", folderText(target));
  // The confirmation names the archive as its published folder does, with what else identifies it.
  const Result<loadedJob> restoring = loadJob(disc / "manifest.json");
  ASSERT_TRUE(restoring) << restoring.error().message();
  const std::string label = archive.filename().string().substr(std::string_view("CUSTODEX_").size());
  DRIVE("wait", "Obnoviť všetky údaje");
  EXPECT_EQ(testing::printed(displayTool({"text"})),
            "Archív: " + label + "\n" + identifyArchive(*restoring).Details + "\n\nCieľ:\n" + target.string() +
                "\n\nVšetky dostupné údaje sa obnovia do nového priečinka. Existujúce súbory sa neprepíšu.");
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-restore-confirm");
  DRIVE("press", "Obnoviť všetky údaje");
  DRIVE("wait", "Obnova je dokončená", "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-restore-result");
  DRIVE("press", "Hotovo");

  const std::vector<fs::path> restored = entriesStartingWith(target, "");
  ASSERT_EQ(restored.size(), 1u) << "the restore goes into one new folder";
  EXPECT_EQ(filesIn(restored.front()), sources);

  // ---- check
  DRIVE("press", "Skontrolovať archív");
  DRIVE("press", "Vybrať umiestnenie…");
  CHOOSE("Vyberte disk alebo priečinok", folderText(disc));
  // The reference beside the disc folder is found without asking; a folder is a diagnostic read.
  DRIVE("wait", "Kontrola priečinka – diagnostika");
  DRIVE("press", "Spustiť kontrolu");
  DRIVE("wait", "Výsledok kontroly archívu", "--timeout", kWorkLimit);
  DRIVE("wait", "Verzia " + buildVersionText());
  PICTURE("flow-check-result");
  DRIVE("press", "Uložiť výsledok kontroly", "--role", "push button");
  const fs::path protocol = out / "protokol-kontroly.json";
  // The extension is added to a name typed without it.
  CHOOSE("Uložiť výsledok kontroly", (out / "protokol-kontroly").string(), true);
  DRIVE("press", "OK");  // the info box
  DRIVE("wait-gone", "Výsledok kontroly bol uložený. Nič sa neodoslalo na internet.");
  DRIVE("press", "Hotovo");

  ASSERT_TRUE(fs::is_regular_file(protocol));
  verificationResult saved;
  const Result<> read = jsonStrict(testing::readFile(protocol), saved);
  ASSERT_TRUE(read) << read.error().message();
  const Result<loadedJob> job = loadJob(disc / "manifest.json");
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(saved.ArchiveID, job->Manifest.ArchiveID);
  EXPECT_EQ(saved.Mode, "PRIVATE");
  EXPECT_TRUE(saved.Diagnostic);
  EXPECT_EQ(saved.Summary.Outcome, "diagnostic_pass");
  EXPECT_TRUE(saved.Summary.Complete);
  EXPECT_EQ(saved.Summary.CheckedMedia, 1);
  EXPECT_EQ(saved.Summary.PassedMedia, 1);
  EXPECT_EQ(saved.Reference.Origin, "auto_external") << "the reference one folder up was used";

  // ---- the end
  DRIVE("press", "Close");
  ASSERT_TRUE(program.waitFor(kHangGuard)) << "the program still runs after its home screen was closed";
  const processRun run = program.wait();
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(testing::childrenCalled("zenity"), 0);
  EXPECT_EQ(entriesStartingWith(programTmp, ""), std::vector<fs::path>{}) << "the program's temporary folders are gone";
}

}  // namespace
}  // namespace custodex
