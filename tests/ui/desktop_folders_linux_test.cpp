#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.hpp"
#include "testing/environment.hpp"
#include "testing/scratch.hpp"
#include "ui/desktop_folders.hpp"
#include "ui/display_date.hpp"

namespace custodex {
namespace {

using testing::scopedEnv;

// The computer's time zone for one scope; the C library rereads it on both ends.
class scopedZone {
 public:
  explicit scopedZone(const char* zone) {
    env_.emplace("TZ", zone);
    ::tzset();
  }
  ~scopedZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<scopedEnv> env_;
};

TEST(DisplayDate, LocalDayMonthYearHourMinute) {
  const scopedZone zone("Europe/Bratislava");
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-03-05T14:07:09Z", "05.03.2024 15:07"},  // winter: UTC+1
      {"2024-07-05T14:07:59Z", "05.07.2024 16:07"},  // summer: seconds dropped, not rounded
      {"2024-03-05T14:07:09.987654+01:00", "05.03.2024 14:07"},
      {"2024-12-31T23:30:00-02:00", "01.01.2025 02:30"},  // across a year
      {"2024-03-05t14:07:09z", "05.03.2024 15:07"},
      {"9999-12-31T23:59:00-05:00", "01.01.10000 05:59"},
      {"2024-03-05 14:07:09Z", "2024-03-05 14:07:09Z"},  // not RFC 3339: unchanged
      {"2024-03-05T14:07:09", "2024-03-05T14:07:09"},    // no zone
      {"2024-02-30T10:00:00Z", "2024-02-30T10:00:00Z"},
      {"", ""},
      {"včera", "včera"},
  };
  for (const auto& c : cases) EXPECT_EQ(displayDate(c.in), c.out) << c.in;
}

TEST(DisplayDate, UtcComputer) {
  const scopedZone zone("UTC");
  EXPECT_EQ(displayDate("2024-03-05T14:07:09Z"), "05.03.2024 14:07");
}

TEST(DirectoryStart, HomeElseCurrentFolderCleanedWithOneTrailingSeparator) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* home;  // null: unset
    std::string expected;
  } cases[] = {
      {"/home/jana", "/home/jana/"},
      {"/home//jana/./dokumenty/../", "/home/jana/"},
      {"/home/jana///", "/home/jana/"},
      {"/", "/"},
      {"//", "/"},
      {"", cwd + "/"},
      {nullptr, cwd + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home ? c.home : "(unset)");
    const scopedEnv home("HOME", c.home);
    EXPECT_EQ(directoryStart(), c.expected);
  }
}

// Saving into one of these would be saving into what the program removes when it ends.
TEST(RemovedWithProgram, TheRuntimeAndTheProgramsTemporaryFoldersOnly) {
  namespace fs = std::filesystem;
  const tempDir root = testing::scratch();
  const fs::path tmp = root.path() / "tmp";
  const fs::path runtime = tmp / "custodex-runtime-Ab12Cd";
  const fs::path home = root.path() / "home";
  fs::create_directories(runtime / "usr/share/zenity");
  fs::create_directories(tmp / "custodex-ikona-123");
  fs::create_directories(home);
  fs::create_directory_symlink(runtime / "usr", home / "odkaz");
  const scopedEnv tmpdir("TMPDIR", tmp.c_str());
  const scopedEnv runtimeEnv("CUSTODEX_RUNTIME", runtime.c_str());
  const struct {
    fs::path path;
    bool removed;
  } cases[] = {
      {runtime / "usr/share/zenity/protokol.json", true},
      {runtime / "protokol.json", true},
      {runtime, true},
      {home / "odkaz/share/protokol.json", true},  // through a link into the runtime
      {home / "../tmp/custodex-runtime-Ab12Cd/x.json", true},
      {tmp / "custodex-ikona-123/x.json", true},
      {tmp / "custodex-programs-9/PROGRAM/x.json", true},  // a folder not made yet counts too
      {tmp / "custodex-runtime-Zz99/x.json", true},        // another run's runtime goes as well
      {home / "protokol.json", false},
      {tmp / "protokol.json", false},
      {tmp / "moje/custodex-ikona-1.json", false},
      {root.path() / "custodex-runtime-Ab12Cd/x.json", false},  // the same name outside the temporary folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.native());
    EXPECT_EQ(removedWithProgram(c.path), c.removed);
  }
  // Outside the portable program only the temporary folders count.
  const scopedEnv noRuntime("CUSTODEX_RUNTIME", nullptr);
  const fs::path elsewhere = root.path() / "rozbaleny";
  fs::create_directories(elsewhere);
  EXPECT_FALSE(removedWithProgram(elsewhere / "x.json"));
  EXPECT_TRUE(removedWithProgram(tmp / "custodex-ikona-123/x.json"));
}

}  // namespace
}  // namespace custodex
