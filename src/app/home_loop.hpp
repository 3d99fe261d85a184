// The graphical program: the home screen, the flow the user picks, a failed flow's error box, and
// back to the home screen until the user closes it.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "base/result.hpp"
#include "ui/flow_ui.hpp"

namespace custodex {

// A flow started from the home screen; its ui carries the icon for its screens and dialogs. The user
// backing out (errDialogCanceled) or cancelling a running operation (errContextCanceled) returns to
// the home screen in silence; any other error is shown.
using homeFlow = std::function<Result<>(const flowUI& ui)>;

// What each answer of the home screen runs. The program wires the real flows here; tests wire
// doubles.
struct homeActions {
  homeFlow Create;                        // homeAnswer::kCreate, the card "Vytvoriť archív"
  homeFlow Restore;                       // homeAnswer::kRestore, the card "Obnoviť archív"
  homeFlow Check;                         // homeAnswer::kCheck, the button "Skontrolovať archív"
  std::function<Result<>()> OpenWebsite;  // homeAnswer::kWebsite, the link "Viac informácií ↗"
};

// The actions of this build: the creation, restore and check flows with the platform's own
// recovery programs, drives and folder opener, and the maker's web address.
homeActions defaultHomeActions();

// Opens the maker's web address in the desktop's browser without waiting; fails only when the
// browser cannot be started.
Result<> openWebsite();

// The loop itself. Needs the dialogs (ready()), writes the icon into a fresh "custodex-ikona-" folder
// in the temporary location, and removes that folder however the loop ends. Success when the user
// closes the home screen (or it answers something this loop does not know); an error when the
// dialogs are unusable, the icon cannot be written, or the home screen cannot be shown.
Result<> runHomeLoop(const flowUI& ui, const homeActions& actions);

// The program without arguments: runs the loop; on failure writes the error's text to `err`, shows
// it in an error box titled with the program title and returns 1 once the box is closed; else 0.
int runHome(const flowUI& ui, const homeActions& actions, std::ostream& err);

}  // namespace custodex
