#include "ui/password_forms.hpp"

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

formContent restorePasswordForm(std::string_view notice) {
  return {
      .Title = "Odomknúť archív",
      .Text = "Ani spoločnosť NORVEX, s.r.o., ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho "
              "obnoviť. Bez správneho hesla nie je možné dešifrovať údaje.",
      .Warning = std::string(notice),
      .Fields = {{.Key = "password", .Label = "Heslo k archívu", .Kind = "password", .Required = true}},
      .Actions = {{.Label = "Pokračovať →", .Value = std::string(formAction::kContinue), .Primary = true}},
  };
}

Result<std::string> askPrivatePassword(const screenFunc& screen, const std::string& icon) {
  const formResponse answer = TRY(showForm(screen, icon, privatePasswordForm()));
  if (answer.value("ack") != "true") return Error("Najprv potvrďte upozornenie na stratu hesla");
  const std::string password = answer.value("password");
  if (password.empty() || password != answer.value("repeat"))
    return Error("Heslá musia byť rovnaké a nesmú byť prázdne");
  return password;
}

Result<std::string> askRestorePassword(const screenFunc& screen, const std::string& icon, std::string_view notice) {
  const formResponse answer = TRY(showForm(screen, icon, restorePasswordForm(notice)));
  std::string password = answer.value("password");
  if (password.empty()) return Error("Zadajte heslo");
  return password;
}

}  // namespace custodex
