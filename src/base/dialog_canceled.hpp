// The user backing out of a screen or a dialog (Cancel, Escape, closing the window) is no failure:
// flows pass this one error up unchanged and the home loop returns to the home screen without a
// word. Screens (ui) and native dialogs (platform) both return it, so it lives below both.
#pragma once

#include "base/error.hpp"

namespace custodex {

// Recognised by identity through wrapping: is(err, errDialogCanceled).
inline const Error errDialogCanceled{"dialog canceled"};

}  // namespace custodex
