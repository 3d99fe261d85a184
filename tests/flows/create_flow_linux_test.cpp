// The creation flow where Linux has more: a folder holding a symbolic link refused in an error box,
// names that Windows cannot hold ("zmluva?.txt", "CON.txt") on the rename screen, and sources of
// over 100 GB as sparse files.
#include "flows/create_flow.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "flows/create_flow_testkit.hpp"

namespace custodex {
namespace {

using namespace createflowtest;

TEST(CreateFlow, AFolderWithALinkIsRefusedInAnErrorBoxAndTheSelectionStays) {
  expectBackedOut([](rig& r) {
    const fs::path linked = r.Src / "S odkazom";
    writeFile(linked / "subor.txt", "x");
    fs::create_symlink(r.Src / "zoznam.txt", linked / "odkaz");
    r.show(startForm(), answer("start"));
    r.show(sourcesForm({}, 0, "private"), answer("folder", {{"mode", "standard"}}));
    r.dialog(folderChooser("Vyberte zdrojový priečinok"), pathText(linked));
    r.progress();
    r.dialog(errorBox(sprintf("Podporované sú iba bežné súbory a priečinky: %q", "S odkazom/odkaz")), boxAnswer::ok);
    r.showAndBackOut(sourcesForm({}, 0, "standard"));
  });
}

// PRIVATE with a name that Windows refuses: the password form, the rename screen approved, the
// archive encrypted under the typed password (with its inner space) and the names as approved.
TEST(CreateFlow, PrivateWithApprovedNames) {
  rig r;
  writeFile(r.Src / "Foto" / "zmluva?.txt", "obsah");
  r.show(startForm(), answer("start"));
  r.show(sourcesForm({}, 0, "private"), answer("folder", {{"mode", "private"}}));
  r.dialog(folderChooser("Vyberte zdrojový priečinok"), r.foto());
  r.progress();
  r.show(sourcesForm({r.foto()}, 3005, "private"), answer("create", {{"mode", "private"}}));
  r.show(volumeForm(3005), answer("next"));
  r.progress();
  r.show(mediumForm("1 disk", "1 disk", "1 disk"), answer("next", {{"medium", "bd25"}, {"sets", "1"}}));
  r.show(newPasswordForm(),
         answer("continue", {{"ack", "true"}, {"password", "tajne heslo"}, {"repeat", "tajne heslo"}}));
  r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), pathText(r.Out));
  r.progress();
  r.show(renameScreen({{.Source = pathText(r.Src / "Foto" / "zmluva?.txt"),
                        .Original = "Foto/zmluva?.txt",
                        .Archived = "Foto/zmluva_.txt",
                        .Reason = "znaky nepodporované vo Windows"}}),
         "approve");
  r.show(summaryForm(3005, 1, r.Out), answer("start"));
  r.progress();
  r.show(resultForm({}), answer("done"));

  EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), "");
  const jobResult result = r.publishedResult();
  EXPECT_EQ(result.Manifest.Encryption, "age-scrypt");
  r.Expected.back() = resultForm(result);
  r.expectWalked();
  r.expectProgramsCleanedUp();
  EXPECT_EQ(r.ProgramFolders.size(), 1u);
  EXPECT_TRUE(r.workFolders().empty());
  EXPECT_TRUE(r.Dialogs.progress().back()->Completed);
  // The programs and the estimates before the medium form are both told, not a blank pause.
  EXPECT_EQ(r.Dialogs.progress()[1]->Texts,
            (std::vector<std::string>{"Pripravujem programy na obnovu", "Odhadujem počet diskov"}));
}

// Two complete sets of a selection estimated at 33 DVDs exceed the 64 media; at 32 DVDs they pass
// on to the work folder. The selection is one sparse file, so nothing large is written (Windows makes
// a file sparse only when asked, and its resize_file stops at 2 GB).
TEST(CreateFlow, TwoSetsMayTakeAtMostSixtyFourMedia) {
  const std::string limit =
      "Príprava prekračuje limit 64 médií na zákazku vrátane všetkých sád. Zvoľte väčšiu kapacitu média alebo sa "
      "dohodnite s NORVEX, s.r.o.";
  for (const auto& [dvds, message] : std::vector<std::pair<int, std::string>>{{33, limit}, {32, "dialog canceled"}}) {
    SCOPED_TRACE(dvds);
    rig r;
    // One package per DVD: parts of a little under 4 GB, a DVD holds one.
    const std::int64_t size = static_cast<std::int64_t>(dvds) * 3'990'000'000;
    const fs::path big = r.Src / "velky.bin";
    { std::ofstream(big).flush(); }
    fs::resize_file(big, static_cast<std::uintmax_t>(size));
    r.show(startForm(), answer("start"));
    r.show(sourcesForm({}, 0, "private"), answer("files", {{"mode", "standard"}}));
    r.dialog(filesChooser(), std::vector<std::string>{pathText(big)});
    r.progress();
    r.show(sourcesForm({pathText(big)}, size, "standard"), answer("create", {{"mode", "standard"}}));
    screenRequest volume = volumeForm(size);
    r.show(volume, answer("next"));
    r.progress();
    // A 25 GB disc holds six such packages, a 100 GB disc 24.
    screenRequest medium = mediumForm(sprintf("%d diskov", dvds), "6 diskov", "2 disky");
    r.show(medium, answer("next", {{"medium", "dvd"}, {"sets", "2"}}));
    if (dvds == 32) r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), errDialogCanceled);
    EXPECT_EQ(failure(createFlow(r.ui(), r.platform())), message);
    r.expectWalked();
    r.expectProgramsCleanedUp();
  }
}

TEST(CreateFlow, BackingOutOfTheRenameScreenLeavesNothing) {
  expectBackedOut([](rig& r) {
    writeFile(r.Src / "Foto" / "CON.txt", "");
    r.show(startForm(), answer("start"));
    r.show(sourcesForm({}, 0, "private"), answer("folder", {{"mode", "standard"}}));
    r.dialog(folderChooser("Vyberte zdrojový priečinok"), r.foto());
    r.progress();
    r.show(sourcesForm({r.foto()}, 3000, "standard"), answer("create", {{"mode", "standard"}}));
    r.show(volumeForm(3000), answer("next"));
    r.progress();
    r.show(mediumForm("1 disk", "1 disk", "1 disk"), answer("next", {{"medium", "bd25"}, {"sets", "1"}}));
    r.dialog(folderChooser("Kam uložiť pracovný priečinok archívu?"), pathText(r.Out));
    r.progress();
    // Any answer but the approval goes back.
    r.show(renameScreen({{.Source = pathText(r.Src / "Foto" / "CON.txt"),
                          .Original = "Foto/CON.txt",
                          .Archived = "Foto/_CON.txt",
                          .Reason = "rezervovaný názov zariadenia Windows"}}),
           "Zrušiť");
  });
}

}  // namespace
}  // namespace custodex
