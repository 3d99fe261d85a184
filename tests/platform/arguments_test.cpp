// The program's start texts on both systems: environment values reach the program as the exact
// UTF-8 text of what was set, whatever the system's code page (on Windows the narrow environment is
// ANSI and would turn "í" into another byte, or "?").
#include "platform/arguments.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace custodex {
namespace {

constexpr const char* kName = "CUSTODEX_TEST_START_TEXT";

// Sets the variable the way the system's own programs do: in UTF-16 on Windows, in bytes on Linux.
void setVariable(const char8_t* utf8, const wchar_t* wide) {
#ifdef _WIN32
  (void)utf8;
  ASSERT_EQ(_wputenv_s(L"CUSTODEX_TEST_START_TEXT", wide), 0);
#else
  (void)wide;
  ASSERT_EQ(setenv(kName, reinterpret_cast<const char*>(utf8), 1), 0);
#endif
}

void unsetVariable() {
#ifdef _WIN32
  ASSERT_EQ(_wputenv_s(L"CUSTODEX_TEST_START_TEXT", L""), 0);
#else
  ASSERT_EQ(unsetenv(kName), 0);
#endif
}

TEST(StartTexts, EnvironmentValuesArriveAsExactUtf8) {
  struct Case {
    const char8_t* Utf8;
    const wchar_t* Wide;
  };
  const Case cases[] = {
      {u8"C:/Archív/disk01/PROGRAM", L"C:/Arch\u00edv/disk01/PROGRAM"},
      // Latin-1 characters that happen to spell UTF-8 stay what they are.
      {u8"/média/Ã©", L"/m\u00e9dia/\u00c3\u00a9"},
      {u8"D:/Záloha 日本", L"D:/Z\u00e1loha \u65e5\u672c"},
  };
  for (const Case& c : cases) {
    setVariable(c.Utf8, c.Wide);
    EXPECT_EQ(environmentText(kName), std::string(reinterpret_cast<const char*>(c.Utf8)));
  }
  unsetVariable();
  EXPECT_EQ(environmentText(kName), "");
}

}  // namespace
}  // namespace custodex
