/*
 * Works out what a form allows from the request and the current values alone, keeping nothing
 * between calls. The lookups by key come first, then readiness, on which the primary actions
 * depend. Screens must therefore evaluate again after a value changes.
 */
#include "ui/form_rules.hpp"

#include <algorithm>
#include <string_view>

#include "ui/screen_answers.hpp"

namespace custodex {
namespace {

std::string valueOf(const formValues& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

bool hasField(const screenRequest& request, std::string_view key) {
  return std::ranges::any_of(request.Fields, [&](const uiField& field) { return field.Key == key; });
}

bool filled(const std::string& value) { return !value.empty() && value != "false"; }

}  // namespace

formState evaluateForm(const screenRequest& request, const formValues& values) {
  formState state;
  state.Consent = !hasField(request, "ack") || valueOf(values, "ack") == "true";

  const bool requiredFilled = std::ranges::all_of(
      request.Fields, [&](const uiField& field) { return !field.Required || filled(valueOf(values, field.Key)); });
  // Two empty entries agree here; only the Required flag on the fields keeps them from making the
  // form ready.
  const bool passwordsAgree = !hasField(request, "repeat") || valueOf(values, "password") == valueOf(values, "repeat");
  state.Ready = requiredFilled && passwordsAgree;

  const bool haveSources = request.Sources.has_value() && !request.Sources->empty();
  state.ActionEnabled.reserve(request.Actions.size());
  for (const uiAction& action : request.Actions) {
    // A non-primary action stays enabled on an unfinished form, unless it needs sources and the
    // list is absent or empty.
    bool enabled = !action.Primary || state.Ready;
    if (formAction::needsSources(action.Value)) enabled = enabled && haveSources;
    state.ActionEnabled.push_back(enabled);
  }
  return state;
}

}  // namespace custodex
