/*
 * Converts between Unix seconds and RFC 3339 text using its own calendar arithmetic in both
 * directions. Writing asks the system for the local fields, then works out the zone offset by
 * reading those fields back as if they were UTC; an instant the system cannot place goes to
 * formatUtcTime. Parsing checks the shape and the ranges before it computes days, because the day
 * helpers do not check their arguments.
 */
#include "base/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/format.hpp"

namespace custodex {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the year and keeps the month formula regular.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round towards zero: year -1
  // belongs to era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: 1 March gives 0, 1 January 306 and 29 February 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; parseRFC3339 tests the month before calling.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly count decimal digits, with no sign or space allowed. After a failure value may be
// untouched or half read, so it must not be used.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DDThh:mm:ssZ" from the instant alone (Howard Hinnant's civil_from_days).
std::string formatUtcTime(std::int64_t unixSeconds) {
  std::int64_t days = unixSeconds / 86400;
  std::int64_t rest = unixSeconds % 86400;
  // Division rounds towards zero, so an instant before 1970 needs its remainder moved into
  // 0..86399. For -1, days becomes -1 and rest 86399, which is 1969-12-31T23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day: for doe 146096 it gives 145999 / 365 = 399, where without it the result would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March here, so 0 is March and 11 is February; the lines below turn
  // them back and move January and February into the next year.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return buf;
}

}  // namespace

std::int64_t nowUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string formatLocalTime(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
#ifdef _WIN32
  // The two calls take their arguments in opposite order and report success differently: zero
  // here, a non-null pointer in the other branch.
  const bool known = localtime_s(&local, &t) == 0;
#else
  const bool known = localtime_r(&t, &local) != nullptr;
#endif
  // The system cannot place every instant in the local zone (Windows: none before 1970): such an
  // instant is written in UTC, which names the same instant.
  if (!known) return formatUtcTime(unixSeconds);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = buf;
  // The zone offset is what the local fields read as UTC differ from the instant (Windows keeps no
  // tm_gmtoff).
  const long offset = static_cast<long>(daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                                      static_cast<unsigned>(local.tm_mday)) *
                                            86400 +
                                        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - unixSeconds);
  if (offset == 0) return out + "Z";
  // The sign is taken off first so that hours and minutes divide cleanly: -12600 seconds gives 210
  // minutes and "-03:30". Seconds within an offset are dropped.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return out + buf;
}

Result<std::int64_t> parseRFC3339(std::string_view text) {
  const Error bad = errorf("Neplatný čas %q", text);
  int year, month, day, hour, minute, second;
  // 20 characters is the shortest accepted form, with "Z" as the zone. Testing the size first
  // keeps the fixed positions, up to text[19] below, inside the text.
  if (text.size() < 20 || !digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
    return bad;
  // The month is tested before daysInMonth uses it as an index. A leap second written as 60 is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    return bad;
  std::size_t pos = 19;
  if (text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    // A point must be followed by at least one digit.
    if (pos == start) return bad;
  }
  std::int64_t offset = 0;
  // The zone is everything that remains, so trailing characters make it match neither form. It is
  // empty when the fraction runs to the end, and that is refused too.
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int oh, om;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) || zone[3] != ':' ||
        !digits(zone, 4, 2, om) || oh > 23 || om > 59)
      return bad;
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The fields are local to the written offset, so subtracting it gives UTC: 12:17:36+01:00
  // becomes 11:17:36Z.
  return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

}  // namespace custodex
