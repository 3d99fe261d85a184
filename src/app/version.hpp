// The program title, shown in every window, box and dialog and printed by --version. It is defined
// in base so that the dialogs and the progress window can show it; this header keeps the program's
// top reading it from where it always did.
#pragma once

#include "base/version.hpp"
