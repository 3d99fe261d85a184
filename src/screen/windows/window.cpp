// The Windows screen: one top-level window per request, drawn by the program itself, on the calling
// thread, with its own message loop. The window procedure finds the screen through one process-wide
// pointer that is set only while a screen is up.
#include <cstddef>
#include <filesystem>
#include <optional>

#include "base/dialog_canceled.hpp"
#include "base/format.hpp"
#include "base/version.hpp"
#include "screen/platform_screen.hpp"
#include "screen/window_layout.hpp"
#include "screen/windows/screen_state.hpp"

namespace custodex {
namespace screen_windows {
namespace {
#include "embedded_screen_font.inc"

namespace wl = window_layout;

constexpr wchar_t kClassName[] = L"CustodexScreen";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

winScreen* current = nullptr;

// The carried font, available to this process alone while the screen is up.
class privateFont {
 public:
  static Result<privateFont> add() {
    DWORD count = 0;
    // The call only reads the bytes.
    void* data = const_cast<unsigned char*>(kScreenFont);
    const HANDLE handle = AddFontMemResourceEx(data, static_cast<DWORD>(kScreenFontSize), nullptr, &count);
    if (handle == nullptr)
      return errorf("Načítanie písma úvodného okna: %w", systemFailure("AddFontMemResourceEx", GetLastError()));
    return privateFont(handle);
  }
  privateFont(privateFont&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  privateFont(const privateFont&) = delete;
  privateFont& operator=(const privateFont&) = delete;
  privateFont& operator=(privateFont&&) = delete;
  ~privateFont() {
    if (handle_ != nullptr) RemoveFontMemResourceEx(handle_);
  }

 private:
  explicit privateFont(HANDLE handle) : handle_(handle) {}
  HANDLE handle_;
};

// Makes the screen the process-wide one for its lifetime.
class currentScreen {
 public:
  explicit currentScreen(winScreen& screen) { current = &screen; }
  currentScreen(const currentScreen&) = delete;
  currentScreen& operator=(const currentScreen&) = delete;
  ~currentScreen() { current = nullptr; }
};

// Releases what the screen holds, in the reverse order of its making: brush, fonts, class, icon.
class screenResources {
 public:
  explicit screenResources(winScreen& screen) : screen_(screen) {}
  screenResources(const screenResources&) = delete;
  screenResources& operator=(const screenResources&) = delete;
  ~screenResources() {
    if (screen_.window != nullptr && IsWindow(screen_.window)) {
      // A screen that failed half-way: its window goes, and the quit message that its destruction
      // posts must not end the next screen's loop.
      DestroyWindow(screen_.window);
      MSG quit;
      PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    screen_.window = nullptr;
    if (screen_.editBackground != nullptr) DeleteObject(screen_.editBackground);
    screen_.fonts = fontSet();
    if (classRegistered) UnregisterClassW(kClassName, screen_.instance);
    if (screen_.icon != nullptr) DestroyIcon(screen_.icon);
  }
  bool classRegistered = false;

 private:
  winScreen& screen_;
};

int systemDpi() {
  using getDpiForSystem = UINT(WINAPI*)();
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return wl::kBaseDpi;
  const auto get =
      reinterpret_cast<getDpiForSystem>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
  if (get == nullptr) return wl::kBaseDpi;
  const UINT dpi = get();
  return dpi != 0 ? static_cast<int>(dpi) : wl::kBaseDpi;
}

wl::windowShape shapeOf(const winScreen& screen) { return {screen.isForm(), screen.hasWarning()}; }

// The window size (frame included, device pixels) that gives the opening client size.
wl::size openingSize(const winScreen& screen) {
  const wl::size client = wl::initialClientSize(shapeOf(screen));
  RECT frame{0, 0, screen.scaled(client.Width), screen.scaled(client.Height)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Answers the button with this identifier, when it is enabled; false when there is none.
bool press(winScreen& screen, int id) {
  const winButton* button = screen.findButton(id);
  if (button == nullptr || !button->enabled) return false;
  screen.choice = screen.isForm() ? formAnswer(screen, button->action) : button->action;
  DestroyWindow(screen.window);
  return true;
}

LRESULT onCommand(winScreen& screen, HWND window, WPARAM wParam, LPARAM lParam) {
  int id = LOWORD(wParam);
  if (screen.isForm() && id >= kFirstFieldId) {
    applyFormRules(screen);
    return 0;
  }
  if (id == kEnterId) id = GetDlgCtrlID(GetFocus());
  if (id == kBackId) {
    DestroyWindow(window);
    return 0;
  }
  if (press(screen, id)) return 0;
  return DefWindowProcW(window, WM_COMMAND, wParam, lParam);
}

// A new DPI (the window moved to another monitor, or the scale changed): new fonts, the suggested
// rectangle, and the layout again.
void onDpiChanged(winScreen& screen, HWND window, WPARAM wParam, const RECT& suggested) {
  const int dpi = LOWORD(wParam);
  if (dpi <= 0 || dpi == screen.dpi) return;
  Result<fontSet> fonts = fontSet::create(dpi);
  if (!fonts) return;  // the old fonts stay; the window keeps working at its former size
  screen.dpi = dpi;
  screen.fonts = std::move(*fonts);
  applyControlFonts(screen);
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  layout(screen);
}

LRESULT handle(winScreen& screen, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (screen.window != nullptr) layout(screen);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(window, &paint);
      if (dc != nullptr) paintScreen(screen, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const wl::size minimum = wl::minimumTrackSize(shapeOf(screen));
      const wl::size limit =
          wl::trackLimit({screen.scaled(minimum.Width), screen.scaled(minimum.Height)}, openingSize(screen));
      info->ptMinTrackSize.x = limit.Width;
      info->ptMinTrackSize.y = limit.Height;
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_DRAWITEM:
      drawButton(screen, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND:
      return onCommand(screen, window, wParam, lParam);
    case WM_DPICHANGED:
      onDpiChanged(screen, window, wParam, *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == screen.edit || screen.isForm()) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, palette::kMainText);
        SetBkColor(dc, palette::kControl);
        return reinterpret_cast<LRESULT>(screen.editBackground);
      }
      return DefWindowProcW(window, message, wParam, lParam);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (current == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return handle(*current, window, message, wParam, lParam);
}

Result<> registerClass(winScreen& screen) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = screen.instance;
  windowClass.hIcon = screen.icon;
  windowClass.hIconSm = screen.icon;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kClassName;
  if (RegisterClassExW(&windowClass) == 0) return systemFailure("Registrácia triedy okna", GetLastError());
  return {};
}

Result<> createWindow(winScreen& screen) {
  const wl::size windowSize = openingSize(screen);
  const wl::point at = wl::centred({GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, windowSize);
  const std::wstring title = widen(programTitle());
  const HWND window = CreateWindowExW(0, kClassName, title.c_str(), kStyle, at.X, at.Y, windowSize.Width,
                                      windowSize.Height, nullptr, nullptr, screen.instance, nullptr);
  if (window == nullptr) return systemFailure("Vytvorenie okna", GetLastError());
  screen.window = window;
  return {};
}

// Waits for the answer; the dialog keys (Tab, Enter, Escape) go through IsDialogMessageW.
Result<std::string> messageLoop(winScreen& screen) {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      const DWORD code = GetLastError();
      if (screen.window != nullptr && IsWindow(screen.window)) DestroyWindow(screen.window);
      return systemFailure("Čakanie na odpoveď okna", code);
    }
    if (screen.window != nullptr && IsWindow(screen.window) && IsDialogMessageW(screen.window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (screen.choice.empty()) return errDialogCanceled;
  return screen.choice;
}

Result<std::string> show(const screenRequest& request) {
  if (request.Kind != "home" && request.Kind != "rename" && request.Kind != "form")
    return errorf("Neznámy druh obrazovky %q", request.Kind);
  const privateFont font = TRY(privateFont::add());

  winScreen screen;
  screen.request = request;
  const currentScreen made(screen);
  screenResources resources(screen);
  screen.dpi = systemDpi();
  screen.instance = GetModuleHandleW(nullptr);

  const std::wstring iconPath = widen(request.Icon);
  screen.icon = static_cast<HICON>(LoadImageW(nullptr, iconPath.c_str(), IMAGE_ICON, 128, 128, LR_LOADFROMFILE));
  if (screen.icon == nullptr) return errorf("Načítanie ikony: %w", systemFailure(request.Icon, GetLastError()));

  TRY(registerClass(screen));
  resources.classRegistered = true;
  screen.fonts = TRY(fontSet::create(screen.dpi));
  screen.editBackground = CreateSolidBrush(palette::kControl);
  if (screen.editBackground == nullptr) return systemFailure("Príprava farieb okna", GetLastError());

  TRY(createWindow(screen));
  TRY(createContent(screen));  // on failure the resources destroy the window
  layout(screen);
  ShowWindow(screen.window, SW_SHOWNORMAL);
  UpdateWindow(screen.window);
  if (!screen.buttons.empty()) SetFocus(screen.buttons.front().window);
  return messageLoop(screen);
}

}  // namespace
}  // namespace screen_windows

Result<std::string> platformScreen(const screenRequest& request) { return screen_windows::show(request); }

}  // namespace custodex
