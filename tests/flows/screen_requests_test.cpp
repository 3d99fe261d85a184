// The screen fixtures of tests/screen/requests are the program's own requests: each is built here
// with the builder the program uses and must match its file byte for byte, so that the display
// tests and scripts/screenshots draw what a person really meets. After a deliberate change of a
// screen, CUSTODEX_UPDATE_SCREEN_REQUESTS=1 writes the files anew (then look at the difference).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "create/creation_job.hpp"
#include "flows/creation_forms.hpp"
#include "formats/json/record.hpp"
#include "platform/paths.hpp"
#include "testing/locations.hpp"
#include "ui/password_forms.hpp"
#include "ui/screen.hpp"

namespace custodex {
namespace {

// The icon beside the sources, and the version of a test build, as the pictures show it.
screenRequest fixed(screenRequest request) {
  request.Icon = "src/app/mark.png";
  request.Version = "0.9.0 TEST";
  return request;
}

struct fixture {
  std::string Name;
  screenRequest Request;
};

std::vector<fixture> fixtures() {
  const std::vector<std::string> selected = {"/home/jana/Dokumenty/Zmluvy 2024", "/home/jana/Fotky/Dovolenka – Tatry",
                                             "/home/jana/Účtovníctvo/faktúry.ods"};
  // Names as the portable names plan words them; the second holds a line break, which the rename
  // screen must show escaped.
  const std::vector<nameChange> changes = {
      {.Source = "/home/jana/Dokumenty/Zmluva: nájom?.pdf",
       .Original = "Dokumenty/Zmluva: nájom?.pdf",
       .Archived = "Dokumenty/Zmluva_ nájom_.pdf",
       .Reason = "Znaky : a ? nie sú vo Windows v názvoch povolené."},
      {.Source = "/home/jana/Fotky/leto\n2024.jpg",
       .Original = "Fotky/leto\n2024.jpg",
       .Archived = "Fotky/leto_2024.jpg",
       .Reason = "Zalomenie riadka v názve sa nahradí podčiarkovníkom."},
  };
  // A long folder name, so that the text above the warning wraps over several lines.
  const Error unfinished = makeUnfinishedJobError(
      pathFromText("/home/pouzivatel/Archívy/Zákazka 2026 – účtovníctvo, zmluvy a faktúry/.CUSTODEX-rozpracovane-1"),
      errContextCanceled);
  const std::string icon;
  return {
      {"home", homeRequest(icon)},
      {"rename", renameRequest(icon, changes)},
      {"form-password", formRequest(icon, privatePasswordForm())},
      {"form-unfinished", formRequest(icon, unfinishedExplanationForm(unfinished.message()))},
      {"sources-empty", formRequest(icon, creationSourcesForm({}, 0, "private"))},
      {"sources-filled", formRequest(icon, creationSourcesForm(selected, 41'700'000'000, "standard"))},
      {"summary",
       formRequest(icon, creationSummaryForm(41'700'000'000, 2,
                                             pathFromText("/home/jana/Archívy/CUSTODEX_2026-12-15_0123abcd")))},
  };
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScreenRequests, FixturesAreTheProgramsOwn) {
  const std::filesystem::path folder = testing::sourceDir() / "tests/screen/requests";
  const char* update = std::getenv("CUSTODEX_UPDATE_SCREEN_REQUESTS");
  for (const fixture& f : fixtures()) {
    SCOPED_TRACE(f.Name);
    const std::filesystem::path file = folder / pathFromText(f.Name + ".json");
    const std::string built = indentedJSON(fixed(f.Request));
    if (update != nullptr && std::string(update) == "1") {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << built;
      out.close();
      ASSERT_TRUE(out) << "cannot write " << file;
      continue;
    }
    EXPECT_EQ(readText(file), built) << "CUSTODEX_UPDATE_SCREEN_REQUESTS=1 writes " << file << " anew";
  }
}

}  // namespace
}  // namespace custodex
