// The platform's own screen: draws one request, waits for the user and answers with one text. Each
// platform implements it (Linux: a short-lived presentation process per screen).
#pragma once

#include <string>

#include "base/result.hpp"
#include "ui/screen.hpp"

namespace custodex {

// The answer text; errDialogCanceled when the user closed the screen, pressed Escape or went back;
// any other error when the screen cannot be shown at all. Blocks until the screen is gone.
Result<std::string> platformScreen(const screenRequest& request);

}  // namespace custodex
