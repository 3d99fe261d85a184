// Started under the Windows program's manifest, reports whether the system applied it: the UTF-8
// code page, per-monitor DPI awareness and version 6 of the common controls. Exit status 0 when all
// hold; otherwise each failing setting is named on standard error. (Wine 8 makes every process
// per-monitor aware, manifest or not: there the code page and the controls tell.)
#include <windows.h>

#include <cstdio>

namespace {

bool utf8CodePage() { return GetACP() == CP_UTF8; }

bool perMonitorDpi() {
  // Looked up at run time: older systems and wine lack some of these.
  HMODULE user32 = LoadLibraryW(L"user32.dll");
  auto threadContext = reinterpret_cast<DPI_AWARENESS_CONTEXT(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  auto awareness = reinterpret_cast<DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT)>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  auto valid = reinterpret_cast<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>(
      reinterpret_cast<void*>(GetProcAddress(user32, "IsValidDpiAwarenessContext")));
  auto equal = reinterpret_cast<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT)>(
      reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
  if (!threadContext || !awareness || !valid || !equal) return false;
  DPI_AWARENESS_CONTEXT context = threadContext();
  if (awareness(context) != DPI_AWARENESS_PER_MONITOR_AWARE) return false;
  // A system that knows the second per-monitor mode (Windows 10 1703 on) must have chosen it; one
  // that does not (wine 8) falls back to the first, as the manifest's list allows.
  return !valid(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
         equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

bool commonControlsSix() {
  // The process's activation context redirects comctl32.dll only when the manifest's dependency
  // on the side-by-side version 6 was found.
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &data) &&
         LoadLibraryW(L"comctl32.dll") != nullptr;
}

}  // namespace

int main() {
  struct Setting {
    const char* name;
    bool holds;
  };
  const Setting settings[] = {{"activeCodePage UTF-8", utf8CodePage()},
                              {"dpiAwareness PerMonitorV2", perMonitorDpi()},
                              {"Common-Controls 6.0.0.0", commonControlsSix()}};
  int failures = 0;
  for (const Setting& setting : settings) {
    if (!setting.holds) {
      std::fprintf(stderr, "not in effect: %s\n", setting.name);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
