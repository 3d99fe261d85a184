// Archive paths: the names stored in packages, manifests and references. One path must restore
// unchanged on Windows and on Linux, so the rules are Windows' rules everywhere.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace custodex {

// Accepts a relative, "/"-separated, normalised UTF-8 path whose every component Windows can store.
// Checks run in a fixed order and the first failure is reported as
// "Nepodporovaný názov %q: %s". allowReserved lets the first component be ".custodex"; only
// readers of TAR entry names inside a package pass true.
Result<> validatePath(std::string_view path, bool allowReserved);

// A character that Windows refuses in a name: the C0 and C1 control characters and \ : < > " | ? *.
bool refusedCharacter(char32_t c);

// A Windows device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 and the superscript
// digits), whatever follows its first dot and whatever its letter case.
bool reservedComponent(std::string_view component);

// The case-insensitive key of a text: every character becomes the upper-case form of the smallest
// character of its simple case-folding orbit, so the key has as many characters as the text. Two
// paths name the same thing exactly when their keys are equal. Bytes that are not UTF-8 stay as they
// are, so that different invalid names never share a key.
std::string pathKey(std::string_view s);

}  // namespace custodex
