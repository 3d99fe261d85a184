/*
 * Checks evaluateForm against a table kept in a JSON file. The test decodes the file into a
 * ruleTable, finds the form each case names, and compares the consent, the readiness and the
 * enabled actions with those the case expects. The jsonMembers functions tie the JSON keys to the
 * struct fields, so renaming a key means changing the file and the pair here together.
 */
#include "ui/form_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "formats/json/strict.hpp"
#include "testing/locations.hpp"

namespace custodex {
namespace {

// One case of the table that the presentation script's rules run over too
// (tests/screen/form_rules_test.py): the form, the values typed so far, and what the form allows.
struct ruleCase {
  std::string What;
  // Refers to a namedForm by its Name, so several cases can share one form.
  std::string Form;
  std::map<std::string, std::string> Values;
  bool Consent = false;
  bool Ready = false;
  std::vector<std::string> Enabled;  // the values of the enabled actions, in the form's order

  static constexpr auto jsonMembers() {
    using R = ruleCase;
    return std::tuple(json::required("what", &R::What), json::required("form", &R::Form),
                      json::required("values", &R::Values), json::required("consent", &R::Consent),
                      json::required("ready", &R::Ready), json::required("enabled", &R::Enabled));
  }
};

struct namedForm {
  std::string Name;
  screenRequest Request;

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("name", &namedForm::Name), json::required("request", &namedForm::Request));
  }
};

struct ruleTable {
  std::vector<namedForm> Forms;
  std::vector<ruleCase> Cases;

  static constexpr auto jsonMembers() {
    return std::tuple(json::required("forms", &ruleTable::Forms), json::required("cases", &ruleTable::Cases));
  }
};

TEST(FormRules, SharedTable) {
  std::ifstream in(testing::sourceDir() / "tests/ui/form_rules_cases.json", std::ios::binary);
  ASSERT_TRUE(in) << "tests/ui/form_rules_cases.json cannot be read";
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ruleTable table;
  // Fills table in place; the returned Result only tells whether that worked, so it is checked
  // before table is read.
  const Result<> decoded = jsonTolerant(text, table);
  ASSERT_TRUE(decoded) << decoded.error().message();
  // Without this floor an emptied table would pass, as the loop below would check nothing.
  ASSERT_GE(table.Cases.size(), 20u);

  for (const ruleCase& c : table.Cases) {
    SCOPED_TRACE(c.What);
    const auto named = std::ranges::find(table.Forms, c.Form, &namedForm::Name);
    ASSERT_NE(named, table.Forms.end()) << c.Form;
    const screenRequest& form = named->Request;
    const formState got = evaluateForm(form, c.Values);
    EXPECT_EQ(got.Consent, c.Consent);
    EXPECT_EQ(got.Ready, c.Ready);
    // The loop uses one index for both lists, so their lengths must agree first.
    ASSERT_EQ(got.ActionEnabled.size(), form.Actions.size());
    std::vector<std::string> enabled;
    for (std::size_t i = 0; i < got.ActionEnabled.size(); ++i)
      if (got.ActionEnabled[i]) enabled.push_back(form.Actions[i].Value);
    EXPECT_EQ(enabled, c.Enabled);
  }
}

}  // namespace
}  // namespace custodex
