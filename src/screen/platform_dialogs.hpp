// The platform's own native dialogs behind the dialogs interface (ui/dialogs.hpp): zenity on Linux
// (screen/linux/zenity_dialogs.cpp), the system's common item dialogs, task dialogs and a progress
// window of ours on Windows (screen/windows/dialogs*.cpp). They live with the screens rather than in
// the platform layer, so that the engines, which link that layer, never pull in a window system.
#pragma once

#include <memory>

#include "ui/dialogs.hpp"

namespace custodex {

std::unique_ptr<dialogs> makePlatformDialogs();

}  // namespace custodex
