// Proves before the program starts that the runtime's interpreter, GTK and zenity work and that a
// display can be opened, so that a missing session is reported as such instead of as a crash of
// the first screen.
#pragma once

#include <filesystem>

#include "core/environment.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

inline constexpr const char* kNoDisplay = "Chýba grafické prostredie: DISPLAY aj WAYLAND_DISPLAY sú prázdne";
inline constexpr const char* kDisplayFailed = "Grafické prostredie sa nedá otvoriť (display)";

// The interpreter's exit status when GTK cannot open the display.
inline constexpr int kProbeDisplayStatus = 3;

// Given to the runtime's interpreter after "-I -c".
extern const char* const kGraphicsProbe;

Result<> checkGraphics(const std::filesystem::path& runtime, const environmentList& env);

}  // namespace custodex::launcher
