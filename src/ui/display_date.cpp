#include "ui/display_date.hpp"

#include "base/time.hpp"

namespace custodex {

std::string displayDate(std::string_view text) {
  const Result<std::int64_t> instant = parseRFC3339(text);
  if (!instant) return std::string(text);
  // "yyyy-mm-ddThh:mm:ss" and a zone, in the computer's local time. The year is taken as written:
  // a zone offset can carry a stamp of the year 9999 into 10000.
  const std::string local = formatLocalTime(*instant);
  const std::size_t t = local.find('T');
  if (t == std::string::npos || t < 10) return std::string(text);
  return local.substr(t - 2, 2) + "." + local.substr(t - 5, 2) + "." + local.substr(0, t - 6) + " " +
         local.substr(t + 1, 5);
}

}  // namespace custodex
