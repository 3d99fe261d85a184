#include "screen/windows/win_text.hpp"

#include "base/system_text.hpp"

namespace custodex::screen_windows {

Error systemFailure(std::string_view what, DWORD code) {
  // Some calls fail without setting a code (a window whose creation the system refused).
  if (code == 0) return Error(std::string(what) + ": systém nepodal dôvod");
  return Error(systemErrorText(what, "", windows_sys::systemCause(code), windows_sys::systemText(code)));
}

}  // namespace custodex::screen_windows
