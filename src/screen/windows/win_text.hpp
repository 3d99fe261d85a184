// UTF-8 and UTF-16 texts and the texts of system errors for the screen window.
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

namespace custodex::screen_windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// A failed system call: "what: the system's own text".
Error systemFailure(std::string_view what, DWORD code);

}  // namespace custodex::screen_windows
