// The Slovak words of a system error. The system's own texts (strerror, FormatMessage) are English on
// most machines, so every system error reads "<what the program did> <path>: <why it failed>
// (<the system's own text>)", e.g. "Zápis do /cieľ/a.txt: na disku nie je dosť miesta (No space
// left on device)"; the system's text stays only as a detail for whoever looks the code up.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace custodex {

// What the program was doing, for an operation name of the platform layer ("open", "fstatat",
// "write"...); a name the table does not know (a text that is already Slovak) stays as it is.
std::string_view systemOperationText(std::string_view op);

// Why the system refused, for a POSIX error code; "systémová chyba" for a code the table does not
// know.
std::string_view systemCauseText(int code);

// "<operation> <path>: <cause> (<detail>)"; the path part is left out when empty, the parentheses
// when the detail is empty. The path is shown with the platform's own separator throughout.
std::string systemErrorText(std::string_view op, std::string_view path, std::string_view cause,
                            std::string_view detail);

// A refusal by the system's permissions (EACCES, EPERM) anywhere in the error.
bool isAccessDenied(const Error& err);

// What a person who may not read a disc can do about it.
inline constexpr std::string_view kReadAsOwnerAdvice = "Disk čítajte ako jeho vlastník alebo ako správca.";

// For an error met while reading a disc: when it is a refusal of access, the same error (still
// recognisable through wrapping) with kReadAsOwnerAdvice after its text; otherwise the error itself.
Error withReadAsOwnerAdvice(const Error& err);

}  // namespace custodex
