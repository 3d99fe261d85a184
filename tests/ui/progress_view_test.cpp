/*
 * Checks the text and the bar value that renderProgress makes of a progress event.
 */
#include "ui/progress_view.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace custodex {
namespace {

TEST(RenderProgress, TextAndValue) {
  // Multiplying this by 99 would overflow std::int64_t, so the row using it fails if the value is
  // worked out with a plain integer product.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    progressEvent event;
    std::string text;
    int value;
  };
  // The value is done * 99 / total with the fraction cut off: 1572864 of 3145728 is 49.5 and gives
  // 49. It stays within 0 to 99, even when done exceeds total. A total of zero or less drops the
  // amounts from the text and gives 0.
  const Case cases[] = {
      {{"Overujem balík", "ARCHIV/archive-000000001.tar", 1572864, 3145728},
       "Overujem balík — 1.5 / 3.0 MiB\nARCHIV/archive-000000001.tar",
       49},
      {{"Skenujem výber", "Dokumenty/a.txt", 500, 0}, "Skenujem výber\nDokumenty/a.txt", 0},
      {{"Skenujem výber", "", 500, -1}, "Skenujem výber", 0},
      {{"Kopírujem", "", 3145728, 1048576}, "Kopírujem — 3.0 / 1.0 MiB", 99},
      {{"Kopírujem", "", 1048576, 1048576}, "Kopírujem — 1.0 / 1.0 MiB", 99},
      {{"Kopírujem", "", 0, 1048576}, "Kopírujem — 0.0 / 1.0 MiB", 0},
      {{"Kopírujem", "", 1, 100}, "Kopírujem — 0.0 / 0.0 MiB", 0},    // 0.99 truncated
      {{"Kopírujem", "", 99, 100}, "Kopírujem — 0.0 / 0.0 MiB", 98},  // 98.01
      {{"Kopírujem", "", 50, 99}, "Kopírujem — 0.0 / 0.0 MiB", 50},
      {{"Kopírujem", "", 104857, 1048576}, "Kopírujem — 0.1 / 1.0 MiB", 9},
      {{"Kopírujem", "", kMax, kMax}, "Kopírujem — 8796093022208.0 / 8796093022208.0 MiB", 99},
      {{"Kopírujem", "", -5, 100}, "Kopírujem — -0.0 / 0.0 MiB", 0},  // the bar stays within its range
      {{"", "a", 0, 0}, "\na", 0},
  };
  for (const Case& c : cases) {
    const progressView view = renderProgress(c.event);
    EXPECT_EQ(view.Text, c.text);
    EXPECT_EQ(view.Value, c.value) << c.text;
  }
}

}  // namespace
}  // namespace custodex
