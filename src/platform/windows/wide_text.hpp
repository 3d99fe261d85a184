// Texts for the Windows units (the platform layer and the screen window): UTF-8 (the program's) and
// UTF-16 (the Windows API's), and the system's own texts of error codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace custodex::windows_sys {

// Invalid input gives an empty text.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
// The UTF-8 form of a name exactly, or nothing when it has none (UTF-16 with an unpaired surrogate,
// which NTFS allows in names): such a name must not be handed on changed.
std::optional<std::string> narrowExact(std::wstring_view wide);

// The system's own text for an error code (GetLastError), shown in parentheses after the Slovak
// cause: "The system cannot find the file specified"; "kód N" when it has none.
std::string systemText(unsigned long code);

// Why the system refused, in Slovak, for an error code (GetLastError).
std::string_view systemCause(unsigned long code);

}  // namespace custodex::windows_sys
