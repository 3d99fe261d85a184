/*
 * Drives askPrivatePassword and askRestorePassword with a scripted screen in place of a real
 * window. runCases hands each prepared answer or failure to one of them and compares the password
 * or the error text that comes back. The remaining checks read the request the screen recorded, so
 * they pin the wording, fields and buttons of both forms.
 */
#include "ui/password_forms.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/scripted_screen.hpp"

namespace custodex {
namespace {

// kAck is expected where the consent is not given, kEqual where the two passwords differ or are
// empty.
constexpr const char* kAck = "Najprv potvrďte upozornenie na stratu hesla";
constexpr const char* kEqual = "Heslá musia byť rovnaké a nesmú byť prázdne";

// In each row exactly one of password and error is set, and that choice decides which branch of
// runCases checks the result.
struct Case {
  const char* what;
  // Either the raw text the screen answers with or the error it ends with.
  Result<std::string> answer;
  const char* password;  // null: the error below
  const char* error;
};

// The function pointer lets both password functions share the loop; it fixes the signature at two
// parameters.
void runCases(const Case* begin, const Case* end, Result<secretText> (*ask)(const screenFunc&, const std::string&)) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    // A new screen for each case, so nothing scripted for one case can reach the next.
    testing::scriptedScreen screen;
    if (c->answer)
      screen.answer(*c->answer);
    else
      screen.fail(c->answer.error());
    const Result<secretText> got = ask(screen.func(), "/tmp/i/mark.png");
    if (c->password != nullptr) {
      // A failed ASSERT returns from runCases alone: the remaining cases are skipped, but the
      // calling test goes on.
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->view(), c->password);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c->error);
    }
  }
}

TEST(AskPrivatePassword, ChecksWhatTheFormRulesAlreadyEnforce) {
  const Error failure("Grafické okno sa nepodarilo otvoriť");
  // Only the exact text "true" counts as consent: "True", "false" and a missing key all give kAck.
  // Passwords are compared as typed, so "x" and "x " differ, and two empty ones are refused
  // although they are equal. An empty action means the user backed out, whatever values came with
  // it.
  const Case cases[] = {
      {"equal with inner space, kept as typed",
       R"({"action":"continue","values":{"ack":"true","password":" a b ","repeat":" a b "}})", " a b ", nullptr},
      {"non-ASCII kept", R"({"action":"continue","values":{"ack":"true","password":"ľúbim","repeat":"ľúbim"}})",
       "ľúbim", nullptr},
      {"consent not given though equal",
       R"({"action":"continue","values":{"ack":"false","password":"x","repeat":"x"}})", nullptr, kAck},
      {"consent missing", R"({"action":"continue","values":{"password":"x","repeat":"x"}})", nullptr, kAck},
      {"consent in other spelling", R"({"action":"continue","values":{"ack":"True","password":"x","repeat":"x"}})",
       nullptr, kAck},
      {"different", R"({"action":"continue","values":{"ack":"true","password":"x","repeat":"y"}})", nullptr, kEqual},
      {"differ in one trailing space", R"({"action":"continue","values":{"ack":"true","password":"x","repeat":"x "}})",
       nullptr, kEqual},
      {"both empty", R"({"action":"continue","values":{"ack":"true","password":"","repeat":""}})", nullptr, kEqual},
      {"repeat missing", R"({"action":"continue","values":{"ack":"true","password":"x"}})", nullptr, kEqual},
      {"backed out", R"({"action":"","values":{"ack":"true"}})", nullptr, "dialog canceled"},
      {"screen failed", failure, nullptr, "Grafické okno sa nepodarilo otvoriť"},
  };
  runCases(std::begin(cases), std::end(cases), askPrivatePassword);
}

TEST(AskPrivatePassword, ShowsTheNewPasswordForm) {
  testing::scriptedScreen screen;
  // No answer is scripted, so the call has to fail; the request is recorded all the same, and that
  // is all this test needs.
  ASSERT_FALSE(askPrivatePassword(screen.func(), "/tmp/i/mark.png"));
  ASSERT_EQ(screen.shown().size(), 1u);
  const screenRequest& r = screen.shown()[0];
  EXPECT_EQ(r.Kind, "form");
  EXPECT_EQ(r.Icon, "/tmp/i/mark.png");
  EXPECT_EQ(r.Title, "PRIVATE – ochrana heslom");
  EXPECT_EQ(r.Text, "Heslo zadáva vlastník údajov. Obe hodnoty musia byť rovnaké.");
  EXPECT_EQ(r.Warning,
            "DÔLEŽITÉ UPOZORNENIE – STRATA HESLA\n\nPri zabudnutí alebo strate hesla ho ani spoločnosť NORVEX, s.r.o., "
            "ani program CUSTODEX nedokážu zistiť, obnoviť ani resetovať. Bez správneho hesla nie je možné dešifrovať "
            "ani obnoviť údaje z vášho šifrovaného archívu.\n\nSTRATA HESLA = TRVALÁ STRATA PRÍSTUPU K ÚDAJOM V "
            "ARCHÍVE.\n\nHeslo si bezpečne uschovajte, ideálne oddelene od archivačného disku.");
  EXPECT_FALSE(r.Sources.has_value());
  EXPECT_FALSE(r.Changes.has_value());
  // Compares the rest of the JSON from the "fields" key on, which covers the order of fields and
  // buttons too. If the key were gone, find would return npos and substr would throw, failing the
  // test.
  EXPECT_EQ(compactJSON(r).substr(compactJSON(r).find("\"fields\"")),
            R"("fields":[{"key":"ack","label":"Rozumiem, že pri strate hesla nebude možné obnoviť prístup k údajom )"
            R"(v tomto šifrovanom archíve.","kind":"check","value":"false","required":true},)"
            R"({"key":"password","label":"Heslo","kind":"password","value":"","required":true},)"
            R"({"key":"repeat","label":"Heslo ešte raz","kind":"password","value":"","required":true}],)"
            R"("actions":[{"label":"Potvrdiť heslo →","value":"continue","primary":true}]})");
}

TEST(AskRestorePassword, ShowsTheUnlockFormAndRefusesAnEmptyPassword) {
  // An empty password and a missing one give the same message, while "  x  " is returned with its
  // spaces.
  const Case cases[] = {
      {"as typed", R"({"action":"continue","values":{"password":"  x  "}})", "  x  ", nullptr},
      {"empty", R"({"action":"continue","values":{"password":""}})", nullptr, "Zadajte heslo"},
      {"missing", R"({"action":"continue","values":{}})", nullptr, "Zadajte heslo"},
      {"backed out", errDialogCanceled, nullptr, "dialog canceled"},
      {"invalid answer", "{", nullptr, "Neplatná odpoveď grafického rozhrania"},
  };
  // askRestorePassword can take a third argument, the warning, so its own address does not fit the
  // two-parameter pointer. The lambda captures nothing and therefore converts to one.
  runCases(std::begin(cases), std::end(cases),
           [](const screenFunc& screen, const std::string& icon) { return askRestorePassword(screen, icon); });

  testing::scriptedScreen screen;
  ASSERT_FALSE(askRestorePassword(screen.func(), "/i.png"));
  const screenRequest& r = screen.shown().at(0);
  EXPECT_EQ(r.Title, "Odomknúť archív");
  EXPECT_EQ(r.Text,
            "Ani spoločnosť NORVEX, s.r.o., ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho obnoviť. Bez "
            "správneho hesla nie je možné dešifrovať údaje.");
  EXPECT_EQ(r.Warning, "");
  EXPECT_EQ(compactJSON(r).substr(compactJSON(r).find("\"fields\"")),
            R"("fields":[{"key":"password","label":"Heslo k archívu","kind":"password","value":"","required":true}],)"
            R"("actions":[{"label":"Pokračovať →","value":"continue","primary":true}]})");

  // Asked again, the form says why in its warning box; nothing else changes.
  testing::scriptedScreen again;
  // A separate screen keeps this request apart from the first one, which r still refers to.
  ASSERT_FALSE(askRestorePassword(again.func(), "/i.png", "Zadané heslo nie je správne. Zadajte ho znova."));
  // Starts from a copy of the first request, so a difference anywhere but in Warning fails the
  // comparison.
  screenRequest expected = r;
  expected.Warning = "Zadané heslo nie je správne. Zadajte ho znova.";
  EXPECT_EQ(compactJSON(again.shown().at(0)), compactJSON(expected));
}

}  // namespace
}  // namespace custodex
