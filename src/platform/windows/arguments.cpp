#include "platform/arguments.hpp"

#include <cstdlib>

#include "platform/windows/sys.hpp"
#include "platform/windows/wide_text.hpp"

// After windows.h, which it builds on.
#include <shellapi.h>

namespace custodex {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Without the wide command line the narrow one is all there is.
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(windows_sys::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::string environmentText(std::string_view name) {
  const wchar_t* value = _wgetenv(windows_sys::widen(name).c_str());
  if (value == nullptr) return {};
  return windows_sys::narrowExact(value).value_or(std::string());
}

}  // namespace custodex
