// The ways from text to a path. With ALLOWED the unit holds only the allowed ones; without it,
// every line marked "refused" makes a path from narrow text, and each of them must fail to compile.
#include <filesystem>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

void takesPath(const fs::path&) {}

void use(const std::string& text, std::string_view view, const std::wstring& wide) {
  fs::path base("ARCHIV");
#ifdef ALLOWED
  fs::path fromWide(wide);
  fs::path joined = base / "manifest.json" / fs::path(wide) / fs::path(std::u8string(u8"é"));
  joined /= L"x";
  takesPath("literal");
  (void)text;
  (void)view;
#else
  (void)wide;
  fs::path a(text);                          // refused
  fs::path b = text;                         // refused
  fs::path c = base / text;                  // refused
  base /= text;                              // refused
  takesPath(text);                           // refused
  fs::path d(view);                          // refused
  fs::path e = base / view;                  // refused
  base += text;                              // refused
  fs::path f = fs::path(std::string(text));  // refused
  takesPath(view);                           // refused
#endif
}
