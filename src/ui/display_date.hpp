// Time stamps as the user reads them in summaries and messages.
#pragma once

#include <string>
#include <string_view>

namespace custodex {

// An RFC 3339 time stamp with a zone offset (a fraction of a second allowed) as local time
// "dd.mm.yyyy hh:mm"; any other text comes back unchanged, so a record with an odd time is still shown.
std::string displayDate(std::string_view text);

}  // namespace custodex
