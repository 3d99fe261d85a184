// What a flow talks to the user through: the screens and the native dialogs. The program hands the
// platform's own to the flows; tests hand scripted ones, so that no flow test needs a display.
#pragma once

#include "ui/dialogs.hpp"
#include "ui/screen.hpp"

namespace custodex {

struct flowUI {
  screenFunc Screen;
  dialogs* Dialogs = nullptr;  // owned by whoever runs the flows; outlives them
};

}  // namespace custodex
