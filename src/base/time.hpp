// Times in records: local time in RFC 3339 form with the zone offset, whole seconds
// ("2026-12-15T12:17:36+01:00"; "Z" when the local zone is UTC).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace custodex {

// Seconds since 1970-01-01T00:00:00Z.
std::int64_t nowUnixSeconds();
std::string formatLocalTime(std::int64_t unixSeconds);
// Accepts "Z" or a "+hh:mm"/"-hh:mm" offset; a fraction of a second is accepted and dropped.
Result<std::int64_t> parseRFC3339(std::string_view text);

}  // namespace custodex
