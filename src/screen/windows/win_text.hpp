// The texts of system errors for the screen window, and its UTF-8 and UTF-16 conversions.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/windows/wide_text.hpp"

namespace custodex::screen_windows {

using windows_sys::narrow;
using windows_sys::widen;

// A failed system call: "what: the Slovak cause (the system's own text)".
Error systemFailure(std::string_view what, DWORD code);

}  // namespace custodex::screen_windows
