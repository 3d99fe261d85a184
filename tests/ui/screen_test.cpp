/*
 * Checks the JSON exchanged with the screens in both directions. Requests built by homeRequest,
 * renameRequest and showForm are encoded and compared with the whole expected text, so key order
 * and escaping count. For answers, a scripted screen returns prepared text or an error, and
 * showForm must turn it into a formResponse or the right error.
 */
#include "ui/screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/version.hpp"
#include "testing/scripted_screen.hpp"

namespace custodex {
namespace {

// Builds the opening that the expected requests share. It ends in a comma inside an open object,
// so the caller's text must go on with the next key and close the brace. The version comes from
// buildVersionText, so a new version does not break the comparisons.
std::string head(std::string_view kind) {
  return R"({"kind":")" + std::string(kind) + R"(","version":")" + buildVersionText() +
         R"(","company":"NORVEX, s.r.o.","icon":"/tmp/custodex-ikona-1/mark.png",)";
}
// The same path is written out inside head; change both together.
constexpr const char* kIcon = "/tmp/custodex-ikona-1/mark.png";

TEST(ScreenRequest, HomeAndRenameScreensAsWritten) {
  // The line break, quotes, "<", "&" and backslash are there to exercise the escaping in the
  // encoded text.
  const std::vector<nameChange> changes = {
      {"/home/jana/Fotky\nleto/a:b.jpg", "Fotky\nleto/a:b.jpg", "Fotky_leto/a_b.jpg", "Nepovolený znak \"<\" & \\"},
  };
  // Both lists written even when absent; each button's answer travels with its label, so the screens
  // answer what the program named (ui/screen_answers.hpp), never the text a person reads.
  EXPECT_EQ(encodeScreenRequest(homeRequest(kIcon)),
            head("home") + R"("sources":null,"changes":null,"actions":[)"
                           R"({"label":"Vytvoriť archív","value":"create","primary":true},)"
                           R"({"label":"Obnoviť archív","value":"restore","primary":false},)"
                           R"({"label":"Skontrolovať archív","value":"check","primary":false},)"
                           R"({"label":"Viac informácií ↗","value":"website","primary":false}]})");
  EXPECT_EQ(
      encodeScreenRequest(renameRequest(kIcon, changes)),
      head("rename") +
          R"("sources":null,"changes":[{"source":"/home/jana/Fotky\nleto/a:b.jpg","original":"Fotky\nleto/a:b.jpg",)"
          R"("archived":"Fotky_leto/a_b.jpg","reason":"Nepovolený znak \"\u003c\" \u0026 \\"}],)"
          R"("actions":[{"label":"Schváliť úpravy  →","value":"approve","primary":true}]})");
}

TEST(ScreenRequest, FormKeepsKeyOrderNullAgainstEmptyAndUtf8) {
  testing::scriptedScreen screen;
  // One answer for each of the two showForm calls below.
  screen.answer(R"({"action":"next","values":{}})");
  screen.answer(R"({"action":"next","values":{}})");
  // The "note" field leaves Value, Options and Required at their defaults. It is expected with an
  // empty value and required false, but with no "options" key at all.
  formContent selection{
      .Title = "Vyberte údaje",
      .Text = "Riadok 1\nRiadok 2",
      .Fields = {{.Key = "mode",
                  .Label = "Ochrana údajov",
                  .Kind = "choice",
                  .Value = "private",
                  .Options = {{"private", "PRIVATE – šifrovaný, s heslom"}, {"standard", "STANDARD"}},
                  .Required = true},
                 {.Key = "note", .Label = "Poznámka", .Kind = "text"}},
      .Actions = {{"Odobrať posledný", "remove", false}, {"Pokračovať →", "next", true}},
      .Sources = std::vector<std::string>{},
  };
  ASSERT_TRUE(showForm(screen.func(), kIcon, selection));
  // Shared by both comparisons, since only Sources, Text and Warning change between the two calls.
  const std::string fieldsAndActions =
      R"("fields":[{"key":"mode","label":"Ochrana údajov","kind":"choice","value":"private",)"
      R"("options":[{"value":"private","label":"PRIVATE – šifrovaný, s heslom"},{"value":"standard","label":"STANDARD"}],)"
      R"("required":true},{"key":"note","label":"Poznámka","kind":"text","value":"","required":false}],)"
      R"("actions":[{"label":"Odobrať posledný","value":"remove","primary":false},)"
      R"({"label":"Pokračovať →","value":"next","primary":true}]})";
  // Sources is set but empty and gives [], while Changes is unset and gives null. The empty
  // warning leaves its key out.
  EXPECT_EQ(encodeScreenRequest(screen.shown()[0]),
            head("form") + R"("sources":[],"changes":null,"title":"Vyberte údaje","text":"Riadok 1\nRiadok 2",)" +
                fieldsAndActions);

  selection.Sources = std::vector<std::string>{"/home/jana/Účty"};
  // An emptied Text must drop the "text" key, and the warning then follows the title directly.
  selection.Text.clear();
  selection.Warning = "Pozor";
  ASSERT_TRUE(showForm(screen.func(), kIcon, selection));
  EXPECT_EQ(encodeScreenRequest(screen.shown()[1]),
            head("form") +
                R"("sources":["/home/jana/Účty"],"changes":null,"title":"Vyberte údaje","warning":"Pozor",)" +
                fieldsAndActions);
}

TEST(ShowForm, DecodesTheAnswer) {
  const Error platformFailure("Grafické okno sa nepodarilo otvoriť: x");
  constexpr const char* kInvalid = "Neplatná odpoveď grafického rozhrania";
  // Exactly one of action and error is set in each row.
  struct Case {
    const char* what;
    Result<std::string> answer;
    const char* action;  // null: an error is expected
    const char* error;   // the error's text
    // For a canceled row these are the values expected in the answer attached to the error.
    std::map<std::string, std::string> values;
  };
  // A missing "action" counts as canceled, just like an empty one, but a null action is an invalid
  // answer. Missing "values" are accepted and read as none. A value must be text, so a bare true
  // is refused, and a second document after the first spoils the whole answer.
  const Case cases[] = {
      {"valid",
       R"({"action":"continue","values":{"password":" tajné heslo ","ack":"true"}})",
       "continue",
       nullptr,
       {{"ack", "true"}, {"password", " tajné heslo "}}},
      {"unknown keys ignored", R"({"version":2,"action":"open","extra":{"a":[1]},"values":{}})", "open", nullptr, {}},
      {"values missing", R"({"action":"done"})", "done", nullptr, {}},
      {"not JSON", "continue", nullptr, kInvalid, {}},
      {"cut short", R"({"action":"continue","values":{)", nullptr, kInvalid, {}},
      {"two documents", R"({"action":"a"}{"action":"b"})", nullptr, kInvalid, {}},
      {"a value that is no text", R"({"action":"continue","values":{"ack":true}})", nullptr, kInvalid, {}},
      {"action that is no text", R"({"action":null,"values":{}})", nullptr, kInvalid, {}},
      {"an array", R"(["continue"])", nullptr, kInvalid, {}},
      {"empty action",
       R"({"action":"","values":{"mode":"private","p":"x"}})",
       nullptr,
       "dialog canceled",
       {{"mode", "private"}, {"p", "x"}}},
      {"no action at all", R"({"values":{"mode":"standard"}})", nullptr, "dialog canceled", {{"mode", "standard"}}},
      {"screen closed", errDialogCanceled, nullptr, "dialog canceled", {}},
      {"screen failed", platformFailure, nullptr, "Grafické okno sa nepodarilo otvoriť: x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::scriptedScreen screen;
    if (c.answer)
      screen.answer(*c.answer);
    else
      screen.fail(c.answer.error());
    const Result<formResponse> got = showForm(screen.func(), kIcon, {.Title = "T"});
    if (c.action != nullptr) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->Action, c.action);
      EXPECT_EQ(got->Values, c.values);
      // The checks below read got.error(), which a successful result does not have.
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    const bool canceled = std::string_view(c.error) == "dialog canceled";
    // Cancellation must be recognizable by the error itself, not just by its text, and an invalid
    // answer or a failed screen must not pass for one.
    EXPECT_EQ(is(got.error(), errDialogCanceled), canceled);
    // The screen itself gave an error here, so there are no values to attach, even where that
    // error is errDialogCanceled.
    if (!c.answer) {
      EXPECT_TRUE(got.error().sameAs(c.answer.error()));  // unchanged, no answer attached
      EXPECT_EQ(canceledAnswer(got.error()), nullptr);
    } else if (canceled) {
      // The user backed out through an answer, so its values travel with the error. The pointer is
      // checked first because the next line dereferences it.
      ASSERT_NE(canceledAnswer(got.error()), nullptr);
      EXPECT_EQ(canceledAnswer(got.error())->Values, c.values);
    }
  }
}

// An absent key is no error for value(), so a caller cannot tell it from a key whose value is
// empty.
TEST(FormResponse, MissingKeyReadsAsEmptyText) {
  const formResponse answer{"next", {{"mode", "private"}}};
  EXPECT_EQ(answer.value("mode"), "private");
  EXPECT_EQ(answer.value("sets"), "");
}

}  // namespace
}  // namespace custodex
