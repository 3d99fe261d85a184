// The Slovak summary of a check run, shown after every medium read and printed nowhere else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "verify/verification_protocol.hpp"

namespace custodex {

// The outcome, the mode, the counts, then each medium with its states and issues, the missing
// media and, when the medium offered last was turned away, why.
std::string verificationText(const verificationResult& result);

// The reasons of a rejected attempt, joined with ", "; an unknown code stands as it is.
std::string rejectionSlovak(const std::vector<std::string>& codes);

// "Balík 7" for a package id "P000000007", "Súbor F000003" for another id, "" for none.
std::string fileIDSlovak(std::string_view id);

}  // namespace custodex
