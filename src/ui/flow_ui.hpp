// What a flow talks to the user through: the screens and the native dialogs. The program hands the
// platform's own to the flows; tests hand scripted ones, so that no flow test needs a display.
#pragma once

#include <string>

#include "ui/dialogs.hpp"
#include "ui/screen.hpp"

namespace custodex {

struct flowUI {
  screenFunc Screen;
  dialogs* Dialogs = nullptr;  // owned by whoever runs the flows; outlives them
  std::string Icon;            // the icon file the screens and dialogs show (the home loop writes it)
};

}  // namespace custodex
