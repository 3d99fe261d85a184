// The progress window: a window of its own on a thread of its own, with the text, a progress bar
// and the Cancel button. The operation's task and the watcher talk to it only through the shared
// state below and messages posted to the window.
#include "screen/windows/win_text.hpp"  // windows.h, which the headers below build on

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/format.hpp"
#include "screen/windows/dialogs_parts.hpp"

namespace custodex::windows_dialogs {
namespace {

using windows_sys::widen;

constexpr wchar_t kWindowClass[] = L"CustodexProgress";
// Messages to the window from the operation's task.
constexpr UINT kShowText = WM_APP + 1;   // the text waiting in the shared state
constexpr UINT kShowValue = WM_APP + 2;  // wParam: the bar's value
constexpr UINT kCloseWindow = WM_APP + 3;

// The layout in pixels at 96 dots per inch, scaled to the screen's.
constexpr int kMargin = 12;
constexpr int kTextLines = 3;
constexpr int kBarHeight = 20;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 28;
constexpr int kGap = 10;

// What the window's thread shares with the tasks that drive it and watch it.
struct progressShared {
  std::mutex mutex;
  std::condition_variable changed;
  HWND window = nullptr;  // null before it shows and after it is gone
  bool started = false;   // the window shows, or could not be made (failure)
  std::optional<Error> failure;
  std::wstring text;
  bool dismissed = false;  // by the user
  bool closed = false;     // by the program
};

// The window's own parts, owned by its thread.
struct windowParts {
  progressShared* Shared = nullptr;
  HWND Text = nullptr;
  HWND Bar = nullptr;
  HWND Button = nullptr;
};

// Owned GDI font and icons of the window.
class ownedFont {
 public:
  explicit ownedFont(HFONT font) : font_(font) {}
  ~ownedFont() {
    if (font_ != nullptr) DeleteObject(font_);
  }
  ownedFont(const ownedFont&) = delete;
  ownedFont& operator=(const ownedFont&) = delete;
  HFONT get() const { return font_; }

 private:
  HFONT font_;
};

class ownedIcon {
 public:
  explicit ownedIcon(HICON icon) : icon_(icon) {}
  ~ownedIcon() {
    if (icon_ != nullptr) DestroyIcon(icon_);
  }
  ownedIcon(const ownedIcon&) = delete;
  ownedIcon& operator=(const ownedIcon&) = delete;
  HICON get() const { return icon_; }

 private:
  HICON icon_;
};

// Line breaks as the static control shows them.
std::wstring windowsLines(const std::string& text) {
  std::wstring wide = widen(text);
  std::wstring lines;
  for (const wchar_t c : wide) {
    if (c == L'\r') continue;
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  return lines;
}

// The user pressed Cancel, pressed Escape or closed the window: the window goes, and the watcher
// learns of it.
void dismiss(HWND window, progressShared& shared) {
  {
    std::lock_guard lock(shared.mutex);
    if (!shared.closed) shared.dismissed = true;
  }
  shared.changed.notify_all();
  DestroyWindow(window);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* parts = reinterpret_cast<windowParts*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (parts == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  progressShared& shared = *parts->Shared;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) dismiss(window, shared);
      return 0;
    case WM_CLOSE:
      dismiss(window, shared);
      return 0;
    case kShowText: {
      std::wstring text;
      {
        std::lock_guard lock(shared.mutex);
        text = shared.text;
      }
      SetWindowTextW(parts->Text, text.c_str());
      return 0;
    }
    case kShowValue:
      SendMessageW(parts->Bar, PBM_SETPOS, wParam, 0);
      return 0;
    case kCloseWindow:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY: {
      std::lock_guard lock(shared.mutex);
      shared.window = nullptr;
      PostQuitMessage(0);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The system's message font, for the window's controls.
HFONT messageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The height of one line of text in the font.
int lineHeight(HFONT font) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return metrics.tmHeight > 0 ? metrics.tmHeight : 16;
}

int screenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The icon in the file at the size the system asks for; none when the file cannot be read, as
// the window is still of use without it.
HICON iconFromFile(const std::string& path, int sizeMetric) {
  if (path.empty()) return nullptr;
  const int size = GetSystemMetrics(sizeMetric);
  return static_cast<HICON>(LoadImageW(nullptr, widen(path).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

Result<> registerWindowClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return dialogFailure("RegisterClassExW", static_cast<long>(GetLastError()));
  return {};
}

HWND makeChild(HWND parent, const wchar_t* windowClass, const wchar_t* text, DWORD style, int id, RECT place,
               HFONT font) {
  HWND child = CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                               place.right - place.left, place.bottom - place.top, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr && font != nullptr) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

// Makes and shows the window with its controls; its procedure finds `parts` from then on.
Result<HWND> makeWindow(const progressSettings& settings, windowParts& parts, HFONT font, HICON bigIcon,
                        HICON smallIcon) {
  TRY(registerWindowClass());
  const int dpi = screenDpi();
  const auto scale = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  const int margin = scale(kMargin);
  const int gap = scale(kGap);
  const int width = scale(std::max(settings.Width, 2 * kMargin + kButtonWidth));
  const int textHeight = kTextLines * lineHeight(font);
  const int barTop = margin + textHeight + gap;
  const int buttonTop = barTop + scale(kBarHeight) + gap;
  const int height = buttonTop + scale(kButtonHeight) + margin;

  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int frameWidth = frame.right - frame.left;
  const int frameHeight = frame.bottom - frame.top;
  HWND window = CreateWindowExW(0, kWindowClass, widen(settings.Title).c_str(), style,
                                work.left + std::max(0L, (work.right - work.left - frameWidth) / 2),
                                work.top + std::max(0L, (work.bottom - work.top - frameHeight) / 2), frameWidth,
                                frameHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return dialogFailure("CreateWindowExW", static_cast<long>(GetLastError()));

  const std::wstring cancelLabel = widen(settings.CancelLabel);
  parts.Text = makeChild(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, -1,
                         {margin, margin, width - margin, margin + textHeight}, font);
  parts.Bar = makeChild(window, PROGRESS_CLASSW, L"", 0, -1,
                        {margin, barTop, width - margin, barTop + scale(kBarHeight)}, font);
  parts.Button = makeChild(
      window, L"BUTTON", cancelLabel.c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL,
      {width - margin - scale(kButtonWidth), buttonTop, width - margin, buttonTop + scale(kButtonHeight)}, font);
  if (parts.Text == nullptr || parts.Bar == nullptr || parts.Button == nullptr) {
    const Error failure = dialogFailure("CreateWindowExW", static_cast<long>(GetLastError()));
    DestroyWindow(window);
    return failure;
  }
  SendMessageW(parts.Bar, PBM_SETRANGE32, 0, 100);
  if (bigIcon != nullptr) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
  if (smallIcon != nullptr) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&parts));
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(parts.Button);
  return window;
}

// The window's thread: makes the window, reports it shown (or its failure), and runs its messages
// until the window is gone.
void runWindow(const progressSettings& settings, progressShared& shared) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const ownedFont font(messageFont());
  const ownedIcon bigIcon(iconFromFile(settings.IconPath, SM_CXICON));
  const ownedIcon smallIcon(iconFromFile(settings.IconPath, SM_CXSMICON));
  windowParts parts{.Shared = &shared};
  Result<HWND> made = makeWindow(settings, parts, font.get(), bigIcon.get(), smallIcon.get());
  {
    std::lock_guard lock(shared.mutex);
    shared.started = true;
    if (made)
      shared.window = *made;
    else
      shared.failure = made.error();
  }
  shared.changed.notify_all();
  if (!made) return;

  HWND window = *made;
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      // The queue cannot be read: the window goes as if the program closed it.
      if (IsWindow(window)) DestroyWindow(window);
      break;
    }
    if (IsWindow(window) && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class progressWindow final : public progressDialog {
 public:
  progressWindow(std::shared_ptr<progressShared> shared, std::thread thread)
      : shared_(std::move(shared)), thread_(std::move(thread)) {}
  ~progressWindow() override { close(); }
  progressWindow(const progressWindow&) = delete;
  progressWindow& operator=(const progressWindow&) = delete;

  void setText(const std::string& text) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed || shared_->window == nullptr) return;
    shared_->text = windowsLines(text);
    PostMessageW(shared_->window, kShowText, 0, 0);
  }

  void setValue(int value) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->closed || shared_->window == nullptr) return;
    PostMessageW(shared_->window, kShowValue, static_cast<WPARAM>(std::clamp(value, 0, 100)), 0);
  }

  void complete() override { setValue(100); }

  void close() override {
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->closed) {
        shared_->closed = true;
        if (shared_->window != nullptr) PostMessageW(shared_->window, kCloseWindow, 0, 0);
      }
    }
    shared_->changed.notify_all();
    std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
  }

  bool dismissed() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->dismissed && !shared_->closed;
  }

  bool waitDismissed(std::chrono::milliseconds limit) override {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_for(lock, limit, [&] { return shared_->dismissed || shared_->closed; });
    return shared_->dismissed && !shared_->closed;
  }

 private:
  std::shared_ptr<progressShared> shared_;
  std::mutex joinMutex_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<progressDialog>> openProgressWindow(const progressSettings& settings) {
  auto shared = std::make_shared<progressShared>();
  std::thread thread;
  try {
    thread = std::thread([settings, shared] { runWindow(settings, *shared); });
  } catch (const std::system_error& e) {
    return errorf("Dialóg sa nepodarilo zobraziť: %s", e.what());
  }
  std::optional<Error> failure;
  {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->started; });
    failure = shared->failure;
  }
  if (failure) {
    thread.join();
    return *failure;
  }
  return std::unique_ptr<progressDialog>(std::make_unique<progressWindow>(std::move(shared), std::move(thread)));
}

}  // namespace custodex::windows_dialogs
