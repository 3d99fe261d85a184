#include "ui/form_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace custodex {
namespace {

uiField field(std::string key, std::string kind, bool required) {
  uiField f;
  f.Key = std::move(key);
  f.Label = f.Key;
  f.Kind = std::move(kind);
  f.Required = required;
  return f;
}

uiAction action(std::string value, bool primary) { return uiAction{value, value, primary}; }

// The new-password form: consent box, password and its repetition, all required.
screenRequest passwordForm() {
  screenRequest r;
  r.Kind = "form";
  r.Fields = {field("ack", "check", true), field("password", "password", true), field("repeat", "password", true)};
  r.Actions = {action("continue", true), action("other", false)};
  return r;
}

// The source selection: create and remove need entries; add never does.
screenRequest sourcesForm(std::optional<std::vector<std::string>> sources) {
  screenRequest r;
  r.Kind = "form";
  r.Sources = std::move(sources);
  r.Fields = {field("mode", "choice", true)};
  r.Actions = {action("add", false), action("remove", false), action("create", true)};
  return r;
}

// A plain form: one optional text, one required text, no consent box.
screenRequest plainForm() {
  screenRequest r;
  r.Kind = "form";
  r.Fields = {field("note", "text", false), field("name", "text", true), field("password", "password", false)};
  r.Actions = {action("save", true), action("skip", false)};
  return r;
}

struct Case {
  const char* what;
  screenRequest request;
  formValues values;
  bool consent;
  bool ready;
  std::vector<bool> enabled;
};

TEST(FormRules, Table) {
  const std::vector<std::string> none;
  const std::vector<std::string> some{"/home/a/Dokumenty"};
  const Case cases[] = {
      {"password form as first shown", passwordForm(), {{"ack", "false"}, {"password", ""}, {"repeat", ""}},
       false, false, {false, true}},
      {"consent alone: passwords enabled, still not ready", passwordForm(),
       {{"ack", "true"}, {"password", ""}, {"repeat", ""}}, true, false, {false, true}},
      {"equal passwords without consent stay unready", passwordForm(),
       {{"ack", "false"}, {"password", "tajne"}, {"repeat", "tajne"}}, false, false, {false, true}},
      {"consent and equal passwords", passwordForm(), {{"ack", "true"}, {"password", "tajne"}, {"repeat", "tajne"}},
       true, true, {true, true}},
      {"passwords differ by a trailing space", passwordForm(),
       {{"ack", "true"}, {"password", "tajne"}, {"repeat", "tajne "}}, true, false, {false, true}},
      {"passwords compared exactly, case included", passwordForm(),
       {{"ack", "true"}, {"password", "Tajne"}, {"repeat", "tajne"}}, true, false, {false, true}},
      // Consent asks for "true" exactly; readiness only for a filled required value.
      {"consent spelled otherwise is no consent", passwordForm(),
       {{"ack", "True"}, {"password", "x"}, {"repeat", "x"}}, false, true, {true, true}},
      {"consent value missing", passwordForm(), {{"password", "x"}, {"repeat", "x"}}, false, false, {false, true}},
      {"repeat missing from the values reads as empty", passwordForm(), {{"ack", "true"}, {"password", "x"}}, true,
       false, {false, true}},
      {"non-ASCII passwords", passwordForm(), {{"ack", "true"}, {"password", "ľúbim"}, {"repeat", "ľúbim"}}, true,
       true, {true, true}},
      {"selection form without a list: create and remove off", sourcesForm(std::nullopt), {{"mode", "standard"}},
       true, true, {true, false, false}},
      {"selection form with an empty list", sourcesForm(none), {{"mode", "standard"}}, true, true,
       {true, false, false}},
      {"selection form with entries", sourcesForm(some), {{"mode", "standard"}}, true, true, {true, true, true}},
      {"required choice with nothing chosen (no entry)", sourcesForm(some), {}, true, false, {true, true, false}},
      {"required choice with an empty entry", sourcesForm(some), {{"mode", ""}}, true, false, {true, true, false}},
      {"no consent box: consent holds", plainForm(), {{"note", ""}, {"name", ""}, {"password", ""}}, true, false,
       {false, true}},
      {"required text filled, optional empty", plainForm(), {{"note", ""}, {"name", "Archív"}, {"password", ""}},
       true, true, {true, true}},
      {"a required text of \"false\" counts as unfilled", plainForm(), {{"name", "false"}}, true, false,
       {false, true}},
      {"no repeat field: a lone password need not match anything", plainForm(),
       {{"name", "x"}, {"password", "abc"}}, true, true, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const formState got = evaluateForm(c.request, c.values);
    EXPECT_EQ(got.Consent, c.consent);
    EXPECT_EQ(got.Ready, c.ready);
    EXPECT_EQ(got.ActionEnabled, c.enabled);
  }
}

TEST(FormRules, FormWithoutFieldsOrActions) {
  screenRequest r;
  r.Kind = "form";
  const formState got = evaluateForm(r, {});
  EXPECT_TRUE(got.Consent);
  EXPECT_TRUE(got.Ready);
  EXPECT_TRUE(got.ActionEnabled.empty());
}

}  // namespace
}  // namespace custodex
