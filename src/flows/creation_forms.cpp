/*
 * Builds the requests for the fixed screens of a creation as plain formContent values. Nothing is
 * shown, measured or remembered here: the caller hands in the current paths, bytes, mode, sets or
 * text and gets a new form each time. A button carries a formAction value beside its Slovak label,
 * and that value is what the flow has to go by.
 */
#include "flows/creation_forms.hpp"

#include <utility>

#include "base/format.hpp"
#include "media/web_export.hpp"
#include "platform/paths.hpp"
#include "ui/screen_answers.hpp"

namespace custodex {
namespace {

// Shared by two forms but with different answers: kStart on the start form, kCreate on the sources
// form. The start form's text quotes the label word for word, so a new wording must be changed
// there too.
constexpr std::string_view kContinue = "Pokračovať →";

uiAction primary(std::string_view label, std::string_view value) {
  return {.Label = std::string(label), .Value = std::string(value), .Primary = true};
}

uiAction secondary(std::string_view label, std::string_view value) {
  return {.Label = std::string(label), .Value = std::string(value)};
}

}  // namespace

formContent creationStartForm() {
  return {.Title = "Vytvoriť archív",
          .Text =
              "„Pokračovať →“ začne novú prípravu archívu. Vyberiete údaje a ich ochranu, médium, počet sád a "
              "priečinok, do ktorého program archív pripraví. Program potom vytvorí a overí archívne balíky a "
              "pripraví priečinky diskov na napálenie.\n\n„Pokračovať v rozpracovanej príprave“ dokončí prípravu, "
              "ktorá sa prerušila (zrušením, výpadkom počítača alebo zatvorením programu). Program ponúkne "
              "rozpracované prípravy, ktoré nájde, a overené balíky použije znova.",
          .Actions = {primary(kContinue, formAction::kStart),
                      secondary("Pokračovať v rozpracovanej príprave", formAction::kResume)}};
}

// The mode should be "private" or "standard", since it preselects one of the two options. A caller
// that rebuilds the form after a change of the selection must pass the mode chosen so far, or that
// choice is lost.
formContent creationSourcesForm(const std::vector<std::string>& paths, std::int64_t bytes, std::string_view mode) {
  return {
      .Title = "Vyberte údaje",
      .Text = sprintf("Vybrané zdrojové údaje: %s (%d bajtov)\nPridajte súbory alebo celé priečinky. Rozdelenie "
                      "archívu zabezpečí program.",
                      decimalVolume(bytes), bytes),
      .Fields = {{.Key = "mode",
                  .Label = "Ochrana údajov",
                  .Kind = "choice",
                  .Value = std::string(mode),
                  .Options = {{.Value = "private", .Label = "PRIVATE – šifrovaný, s heslom"},
                              {.Value = "standard", .Label = "STANDARD – bez šifrovania"}},
                  .Required = true}},
      .Actions = {secondary("Pridať súbory", formAction::kFiles), secondary("Pridať priečinok", formAction::kFolder),
                  secondary("Odobrať posledný", formAction::kRemove), primary(kContinue, formAction::kCreate)},
      .Sources = paths};
}

// The button answers kStart, like the first button of creationStartForm, so the caller must know
// which form it showed.
formContent creationSummaryForm(std::int64_t bytes, int sets, const std::filesystem::path& published) {
  return {.Title = "Pripravené na vytvorenie",
          .Text = sprintf("Zdrojové údaje: %s\nPočet sád: %d\n\nPracovný výsledok:\n%s\n\nOdovzdajte celý pripravený "
                          "priečinok. Po prerušení možno v tejto príprave pokračovať.",
                          decimalVolume(bytes), sets, pathText(published)),
          .Actions = {primary("Vytvoriť archív", formAction::kStart)}};
}

formContent unfinishedExplanationForm(std::string text) {
  return {.Title = "Príprava zostala rozpracovaná",
          .Text = std::move(text),
          .Warning = "Pred odovzdaním dokončite prípravu.",
          .Actions = {primary("Späť na úvod", formAction::kDone)}};
}

}  // namespace custodex
