// The rules that enable the parts of a form while the user fills it in. Every screen that draws a
// form applies these after each change of a field, so that all screens agree on when a password can
// be typed and when a button can be pressed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/screen.hpp"

namespace custodex {

// The values of a form's fields as the answer carries them: "true"/"false" for a check box, the
// chosen option's value for a choice (no entry when none is chosen), the typed text otherwise.
using formValues = std::map<std::string, std::string>;

struct formState {
  // The consent box "ack" is ticked, or the form has none: password fields are enabled only then.
  bool Consent = true;
  // Every required field is filled (not empty, not "false") and "password" equals "repeat" when
  // the form has a "repeat" field.
  bool Ready = true;
  // One entry per action of the request, in its order.
  std::vector<bool> ActionEnabled;
};

// What the form allows with these values. A key missing from `values` reads as an empty text.
formState evaluateForm(const screenRequest& request, const formValues& values);

}  // namespace custodex
