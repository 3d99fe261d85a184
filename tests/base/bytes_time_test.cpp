/*
 * Checks hex coding, local time text and its parser, shared cancellation and bounded copying
 * between in-memory streams. The time cases depend on the process-wide TZ variable, so a guard
 * sets it and makes the C library read it before anything is formatted. Parsing is checked mainly
 * by feeding it the formatter's own output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/io.hpp"
#include "base/time.hpp"
#include "testing/environment.hpp"

namespace custodex {
namespace {

TEST(Hex, EncodeDecode) {
  const Bytes bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hexEncode(bytes), "000fa5ff");
  EXPECT_EQ(hexDecode("000fa5ff"), bytes);
  EXPECT_EQ(hexDecode("000FA5FF"), bytes);
  EXPECT_EQ(hexDecode(""), Bytes{});
  // An odd number of digits and a digit outside 0-f are both refused, whereas empty text above is
  // valid and gives no bytes.
  EXPECT_FALSE(hexDecode("abc").has_value());
  EXPECT_FALSE(hexDecode("0g").has_value());
}

// The zones of the tests as the C library reads them. Windows reads only the POSIX form, with summer
// time rules of its own, which agree with the zone's for the dates below.
#ifdef _WIN32
constexpr const char* kBratislava = "CET-1CEST";
constexpr const char* kUtc = "UTC0";
// The POSIX form counts offsets west of UTC as positive, so 3:30 here means -03:30 and the -1 of
// CET means +01:00.
constexpr const char* kStJohns = "NST3:30";
void readZone() { _tzset(); }
#else
constexpr const char* kBratislava = "Europe/Bratislava";
constexpr const char* kUtc = "UTC";
constexpr const char* kStJohns = "America/St_Johns";
void readZone() { tzset(); }
#endif

// Runs a body with TZ set, restoring the previous zone afterwards.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) : env_(std::in_place, "TZ", zone) { readZone(); }
  ~ZoneGuard() {
    // The variable must be restored before the zone is read again. Left to the member's own
    // destructor, that would happen only after this body, and the C library would keep the test's
    // zone.
    env_.reset();
    readZone();
  }

 private:
  std::optional<testing::scopedEnv> env_;
};

TEST(Time, LocalFormWithOffset) {
  {
    ZoneGuard zone(kBratislava);
    EXPECT_EQ(formatLocalTime(1781690000), "2026-06-17T11:53:20+02:00");  // summer time
    EXPECT_EQ(formatLocalTime(1765800000), "2025-12-15T13:00:00+01:00");
  }
  {
    ZoneGuard zone(kUtc);
    EXPECT_EQ(formatLocalTime(0), "1970-01-01T00:00:00Z");
  }
  {
    ZoneGuard zone(kStJohns);
    EXPECT_EQ(formatLocalTime(1765800000), "2025-12-15T08:30:00-03:30");
  }
}

TEST(Time, ParseRoundTripsAndRefusesMalformed) {
  ZoneGuard zone(kBratislava);
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1765800000}, std::int64_t{1781690000}, std::int64_t{-86400}})
    EXPECT_EQ(parseRFC3339(formatLocalTime(t)).value(), t);
  // The fraction is dropped, not rounded: .75 still gives the whole second.
  EXPECT_EQ(parseRFC3339("2025-12-15T13:00:00.75+01:00").value(), 1765800000);
  EXPECT_EQ(parseRFC3339("2024-02-29T00:00:00Z").value(), 1709164800);
  for (const char* bad :
       {"", "2025-12-15", "2025-12-15T13:00:00", "2025-02-29T00:00:00Z", "2025-12-15T24:00:00Z",
        "2025-12-15T13:00:00+0100", "2025-12-15T13:00:00+01:00x", "2025-12-15 13:00:00Z", "2025-12-15T13:00:00.Z"}) {
    const auto r = parseRFC3339(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message(), "Neplatný čas " + std::string("\"") + bad + "\"");
  }
}

TEST(Context, CancelIsSharedByCopies) {
  Context ctx;
  const Context copy = ctx;
  EXPECT_TRUE(copy.err().has_value());
  ctx.cancel();
  ASSERT_FALSE(copy.err().has_value());
  EXPECT_TRUE(is(copy.err().error(), errContextCanceled));
}

TEST(Io, CopyStopsAtCountOrEnd) {
  const std::string text = "0123456789";
  Bytes buffer(3);
  {
    MemoryReader from(asBytes(text));
    MemoryWriter to;
    EXPECT_EQ(copyBytes(to, from, 7, buffer).value(), 7);
    EXPECT_EQ(asText(to.data), "0123456");
  }
  {
    MemoryReader from(asBytes(text));
    MemoryWriter to;
    EXPECT_EQ(copyBytes(to, from, 20, buffer).value(), 10);  // short source
    // A count of -1 means up to the end. The copy above has used up the source, so this yields 0
    // and no error.
    EXPECT_EQ(copyBytes(to, from, -1, buffer).value(), 0);
  }
}

}  // namespace
}  // namespace custodex
