// The last line of defence of a program's main: our code returns errors as values, but a library or
// the standard library may still throw (allocation failure, a broken invariant). Such an exception
// must not end the program with an abort and a core dump; the user gets one line and exit status 1.
#pragma once

#include <functional>
#include <ostream>

namespace custodex {

inline constexpr int kUnexpectedFailureStatus = 1;

// Runs body and returns its status. An exception escaping it is reported on err as one line,
// "Neočakávaná chyba: <text>", and gives kUnexpectedFailureStatus. Also makes std::terminate (an
// exception escaping a thread) print the same line and exit with that status.
int runGuarded(const std::function<int()>& body, std::ostream& err);

}  // namespace custodex
