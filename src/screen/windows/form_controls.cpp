// The form while the user fills it in: the values of its controls, the rules that enable password
// fields and buttons, and the answer.
#include "formats/json/record.hpp"
#include "screen/window_layout.hpp"
#include "screen/windows/screen_state.hpp"
#include "ui/form_rules.hpp"

namespace custodex::screen_windows {
namespace {

// Longer texts than any field accepts are not read.
constexpr int kLongestText = 65536;

// Returns an empty string for an empty control and for a text over kLongestText, so the rules and
// the answer see an overlong text as no text at all.
std::string controlText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  if (length <= 0 || length > kLongestText) return {};
  // One place more than the length, because GetWindowTextW also writes a terminating null. Its
  // result leaves the null out, so a text of 5 characters gets a buffer of 6 and is cut back to 5
  // before narrow sees it.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return narrow(text);
}

// A null box counts as not ticked, which lets applyFormRules ask about showPassword on a form
// without that box.
bool ticked(HWND box) { return box != nullptr && SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace

std::map<std::string, std::string> collectValues(const winScreen& screen) {
  std::map<std::string, std::string> values;
  for (const winField& f : screen.fields) {
    if (f.field.Kind == "check") {
      values[f.field.Key] = ticked(f.window) ? "true" : "false";
    } else if (f.field.Kind == "choice") {
      // No option chosen: no entry.
      const LRESULT index = SendMessageW(f.window, CB_GETCURSEL, 0, 0);
      // CB_GETCURSEL gives -1 when nothing is chosen. The index is used directly in Options, so
      // the combo box must list its entries in that same order.
      if (index >= 0 && static_cast<std::size_t>(index) < f.field.Options.size())
        values[f.field.Key] = f.field.Options[static_cast<std::size_t>(index)].Value;
    } else {
      values[f.field.Key] = controlText(f.window);
    }
  }
  return values;
}

// Reads the current values afresh and lets evaluateForm judge them, so it has to run again after a
// change of any control that the rules depend on.
void applyFormRules(winScreen& screen) {
  const formState state = evaluateForm(screen.request, collectValues(screen));
  const bool clear = ticked(screen.showPassword);
  for (const winField& f : screen.fields) {
    if (f.field.Kind != "password") continue;
    EnableWindow(f.window, state.Consent ? TRUE : FALSE);
    // Zero makes the edit control show the characters themselves. The control does not redraw on
    // this message, hence the InvalidateRect after it.
    SendMessageW(f.window, EM_SETPASSWORDCHAR, clear ? 0 : L'*', 0);
    InvalidateRect(f.window, nullptr, TRUE);
  }
  for (winButton& button : screen.buttons) {
    // Action buttons are numbered from kFirstActionId, so id 412 stands for ActionEnabled[2]. Ids
    // outside that range keep their state.
    const int index = button.id - kFirstActionId;
    if (button.id == kBackId || index < 0 || static_cast<std::size_t>(index) >= state.ActionEnabled.size()) continue;
    const bool enabled = state.ActionEnabled[static_cast<std::size_t>(index)];
    // Unchanged buttons are left alone to avoid needless repaints. drawButton takes its colours
    // from button.enabled, so the flag and the window state must change together.
    if (enabled == button.enabled) continue;
    button.enabled = enabled;
    EnableWindow(button.window, enabled ? TRUE : FALSE);
    InvalidateRect(button.window, nullptr, TRUE);
  }
}

std::string formAnswer(const winScreen& screen, const std::string& action) {
  return compactJSON(formResponse{.Action = action, .Values = collectValues(screen)});
}

void applyControlFonts(winScreen& screen) {
  const auto edit = reinterpret_cast<WPARAM>(screen.fonts[fontRole::edit]);
  for (const winField& f : screen.fields) SendMessageW(f.window, WM_SETFONT, edit, TRUE);
  if (screen.showPassword != nullptr) SendMessageW(screen.showPassword, WM_SETFONT, edit, TRUE);
  if (screen.edit != nullptr) {
    SendMessageW(screen.edit, WM_SETFONT, edit, TRUE);
    if (screen.request.Kind == "rename") {
      // EM_SETMARGINS takes pixels, the left margin in the low word and the right one in the high
      // word, so the value has to follow the DPI as the font does.
      const int margin = screen.scaled(12);
      SendMessageW(screen.edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
    }
  }
}

}  // namespace custodex::screen_windows
