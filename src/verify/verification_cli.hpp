// The check for scripts: "--check-archive NEW_PROTOCOL.json REFERENCE.json|- DISK [DISK…]" checks
// every disc folder given, saves the protocol and prints one line.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "base/result.hpp"
#include "verify/medium_reading.hpp"

namespace custodex {

// args: the arguments after "--check-archive". Prints "Kontrola: <outcome> · výsledok: <file name>"
// on out once the protocol is saved. Success only for the outcome "verified"; any other saved
// outcome fails with a verificationOutcomeError. sourceKind tells optical media apart; empty means
// the system's mount table.
Result<> verificationCLI(std::span<const std::string> args, std::ostream& out, sourceKindFunc sourceKind = {});

}  // namespace custodex
