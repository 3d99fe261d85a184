/*
 * Builds the two password forms and turns their answers into a secret text or an error. Each
 * asking function shows its form, sets up a guard that wipes the answer's values on every later
 * return, and only then checks and takes the password. The field keys tie the steps together: the
 * same "ack", "password" and "repeat" are read by the form rules and by the checks here.
 */
#include "ui/password_forms.hpp"

#include <utility>

#include "base/secret.hpp"
#include "ui/screen_answers.hpp"

namespace custodex {

formContent privatePasswordForm() {
  return {
      .Title = "PRIVATE – ochrana heslom",
      .Text = "Heslo zadáva vlastník údajov. Obe hodnoty musia byť rovnaké.",
      .Warning =
          "DÔLEŽITÉ UPOZORNENIE – STRATA HESLA\n\n"
          "Pri zabudnutí alebo strate hesla ho ani spoločnosť NORVEX, s.r.o., ani program CUSTODEX nedokážu "
          "zistiť, obnoviť ani resetovať. Bez správneho hesla nie je možné dešifrovať ani obnoviť údaje z "
          "vášho šifrovaného archívu.\n\n"
          "STRATA HESLA = TRVALÁ STRATA PRÍSTUPU K ÚDAJOM V ARCHÍVE.\n\n"
          "Heslo si bezpečne uschovajte, ideálne oddelene od archivačného disku.",
      .Fields =
          {
              {.Key = "ack",
               .Label = "Rozumiem, že pri strate hesla nebude možné obnoviť prístup k údajom v tomto šifrovanom "
                        "archíve.",
               .Kind = "check",
               .Value = "false",
               .Required = true},
              {.Key = "password", .Label = "Heslo", .Kind = "password", .Required = true},
              {.Key = "repeat", .Label = "Heslo ešte raz", .Kind = "password", .Required = true},
          },
      .Actions = {{.Label = "Potvrdiť heslo →", .Value = std::string(formAction::kContinue), .Primary = true}},
  };
}

// With neither "ack" nor "repeat" among the fields, the form rules give consent at once and ask
// only for a filled password.
formContent restorePasswordForm(std::string_view notice) {
  return {
      .Title = "Odomknúť archív",
      .Text =
          "Ani spoločnosť NORVEX, s.r.o., ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho "
          "obnoviť. Bez správneho hesla nie je možné dešifrovať údaje.",
      .Warning = std::string(notice),
      .Fields = {{.Key = "password", .Label = "Heslo k archívu", .Kind = "password", .Required = true}},
      .Actions = {{.Label = "Pokračovať →", .Value = std::string(formAction::kContinue), .Primary = true}},
  };
}

namespace {

// The values of a password form are forgotten when the form's answer goes out of scope.
class forgottenValues {
 public:
  // Holds a reference, so the answer must be declared before the guard and thus be destroyed after
  // it.
  explicit forgottenValues(formResponse& answer) : answer_(answer) {}
  forgottenValues(const forgottenValues&) = delete;
  forgottenValues& operator=(const forgottenValues&) = delete;
  ~forgottenValues() {
    for (auto& [key, value] : answer_.Values) forgetText(value);
  }

 private:
  formResponse& answer_;
};

// The password field's value, taken out of the answer (no copy stays behind in it).
secretText takePassword(formResponse& answer) {
  // The value is moved out but its entry stays in the map, so a second call would not give the
  // password again.
  const auto found = answer.Values.find("password");
  if (found == answer.Values.end()) return {};
  return secretText(std::move(found->second));
}

}  // namespace

Result<secretText> askPrivatePassword(const screenFunc& screen, const std::string& icon) {
  formResponse answer = TRY(showForm(screen, icon, privatePasswordForm()));
  const forgottenValues forget(answer);
  if (answer.value("ack") != "true") return Error("Najprv potvrďte upozornenie na stratu hesla");
  // Taking the password erases nothing from the map, so this iterator stays valid for the
  // comparison below.
  const auto repeat = answer.Values.find("repeat");
  if (repeat == answer.Values.end()) return Error("Heslá musia byť rovnaké a nesmú byť prázdne");
  secretText password = takePassword(answer);
  // The empty check is needed because two empty entries would match. The comparison is exact:
  // "abc" and "abc " are refused as different.
  if (password.empty() || password.view() != repeat->second)
    return Error("Heslá musia byť rovnaké a nesmú byť prázdne");
  return password;
}

Result<secretText> askRestorePassword(const screenFunc& screen, const std::string& icon, std::string_view notice) {
  formResponse answer = TRY(showForm(screen, icon, restorePasswordForm(notice)));
  const forgottenValues forget(answer);
  secretText password = takePassword(answer);
  // A missing field and an empty one both arrive here as an empty password and get the same error.
  if (password.empty()) return Error("Zadajte heslo");
  return password;
}

}  // namespace custodex
