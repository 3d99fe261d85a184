// What each kind of screen holds: owner-drawn buttons, the read-only text box and the form's
// controls, created at a nominal place; the layout moves them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/format.hpp"
#include "screen/windows/screen_state.hpp"

namespace custodex::screen_windows {
namespace {

// Both limits are passed to EM_LIMITTEXT, which counts characters, not bytes.
constexpr int kPasswordLimit = 4096;
constexpr int kTextLimit = 200;

// Call this straight after the failed call: another system call in between could replace the code
// GetLastError returns.
Error controlFailure() { return systemFailure("Vytvorenie ovládacieho prvku okna", GetLastError()); }

// For a child window, the menu parameter of CreateWindowExW carries the control's identifier. The
// cast through INT_PTR widens the int to pointer size first.
HMENU idOf(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// The button is recorded only once its window exists, so a failure adds no entry with a null
// handle. Label and kind are kept beside the handle because an owner-drawn button is painted by
// its parent, not by the system.
Result<> addButton(winScreen& screen, int id, std::string_view label, std::string action, buttonKind kind) {
  winButton button{.window = nullptr, .id = id, .label = widen(label), .action = std::move(action), .kind = kind};
  button.window = CreateWindowExW(0, L"BUTTON", button.label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                  0, 0, 100, 50, screen.window, idOf(id), screen.instance, nullptr);
  if (button.window == nullptr) return controlFailure();
  screen.buttons.push_back(std::move(button));
  return {};
}

// The edit control wants CR LF between lines.
std::wstring withCrLf(std::string_view text) {
  std::wstring wide = widen(text);
  std::wstring out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // A line feed that already follows a carriage return is left alone: "a\nb\r\nc" becomes
    // "a\r\nb\r\nc". The test for i == 0 keeps a leading line feed from reading before the string.
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out += L'\r';
    out += wide[i];
  }
  return out;
}

Result<> addTextBox(winScreen& screen, const std::wstring& text, bool framed) {
  // Without ES_AUTOHSCROLL a multiline edit wraps long lines at its width, so a vertical scroll
  // bar is enough.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;
  screen.edit = CreateWindowExW(framed ? WS_EX_CLIENTEDGE : 0, L"EDIT", text.c_str(), style, 0, 0, 100, 50,
                                screen.window, idOf(kTextBoxId), screen.instance, nullptr);
  if (screen.edit == nullptr) return controlFailure();
  return {};
}

// Numbers the changes from 1 and gives each three lines and a blank one: source, archived name,
// reason. It writes CR LF itself, so the result goes to the edit control without withCrLf.
std::wstring changesText(const std::vector<nameChange>& changes) {
  std::string text;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    text += std::to_string(i + 1) + ".  " + changes[i].Source + "\r\n     →  " + changes[i].Archived + "\r\n     " +
            changes[i].Reason + "\r\n\r\n";
  }
  return widen(text);
}

// The home and rename screens have their places for their buttons; the request names each button's
// label and answer, in the order of those places.
Result<> expectActions(const winScreen& screen, std::size_t count) {
  const std::size_t have = screen.request.Actions.size();
  if (have != count)
    return errorf("Obrazovka %q má %d tlačidiel namiesto %d", screen.request.Kind, static_cast<std::int64_t>(have),
                  static_cast<std::int64_t>(count));
  return {};
}

Result<> addAction(winScreen& screen, int id, std::size_t index, buttonKind kind) {
  const uiAction& action = screen.request.Actions[index];
  return addButton(screen, id, action.Label, action.Value, kind);
}

// In the request's order: the two cards, the check button, the web link. The buttons are created in
// reading order, so that the keyboard starts on the first card.
Result<> homeContent(winScreen& screen) {
  TRY(expectActions(screen, 4));
  TRY(addAction(screen, kHomeCreateId, 0, buttonKind::createCard));
  TRY(addAction(screen, kHomeRestoreId, 1, buttonKind::restoreCard));
  // Index 3 is created before index 2, so screen.buttons follows the field order of homeBoxes
  // rather than that of the request.
  TRY(addAction(screen, kHomeMoreInfoId, 3, buttonKind::link));
  TRY(addAction(screen, kHomeCheckId, 2, buttonKind::normal));
  return {};
}

Result<> renameContent(winScreen& screen) {
  TRY(expectActions(screen, 1));
  // Back is not one of the request's actions: it carries an empty answer and is not counted above.
  TRY(addButton(screen, kBackId, "←  Späť k výberu", "", buttonKind::link));
  TRY(addAction(screen, kApproveId, 0, buttonKind::primary));
  TRY(addTextBox(screen, changesText(screen.request.Changes.value_or(std::vector<nameChange>{})), true));
  return {};
}

// Creates the control for one field, sets its starting value and returns the handle; recording it
// is left to formContent.
Result<HWND> fieldControl(winScreen& screen, const uiField& field, int id) {
  HWND control = nullptr;
  const std::wstring label = widen(field.Label);
  if (field.Kind == "check") {
    control = CreateWindowExW(0, L"BUTTON", label.c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_MULTILINE | BS_AUTOCHECKBOX, 0, 0, 100, 30,
                              screen.window, idOf(id), screen.instance, nullptr);
    if (control == nullptr) return controlFailure();
    // Only the exact text "true" ticks the box; an empty value or "1" leaves it clear.
    SendMessageW(control, BM_SETCHECK, field.Value == "true" ? BST_CHECKED : BST_UNCHECKED, 0);
  } else if (field.Kind == "choice") {
    control = CreateWindowExW(0, L"COMBOBOX", L"",
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, 0,
                              100, 30, screen.window, idOf(id), screen.instance, nullptr);
    if (control == nullptr) return controlFailure();
    for (std::size_t i = 0; i < field.Options.size(); ++i) {
      const std::wstring option = widen(field.Options[i].Label);
      SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(option.c_str()));
      // The list is not sorted (no CBS_SORT), so option i sits at position i. If several options
      // share the value, the last one wins; if none matches, nothing is selected.
      if (field.Options[i].Value == field.Value) SendMessageW(control, CB_SETCURSEL, i, 0);
    }
  } else {
    // "password" and "text"; a kind this window does not know is shown as a text field.
    const bool password = field.Kind == "password";
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | (password ? ES_PASSWORD : 0);
    control = CreateWindowExW(0, L"EDIT", widen(field.Value).c_str(), style, 0, 0, 100, 30, screen.window, idOf(id),
                              screen.instance, nullptr);
    if (control == nullptr) return controlFailure();
    // The limit applies to what the user enters; a longer starting value, set when the control was
    // created, is not cut.
    SendMessageW(control, EM_LIMITTEXT, password ? kPasswordLimit : kTextLimit, 0);
  }
  return control;
}

// Creates the controls in the order the Tab key visits them: back, actions, text box, fields, and
// the password box last. Moving a step changes the keyboard order as well.
Result<> formContent(winScreen& screen) {
  const screenRequest& request = screen.request;
  TRY(addButton(screen, kBackId, "←  Späť", "", buttonKind::link));
  for (std::size_t i = 0; i < request.Actions.size(); ++i) {
    const uiAction& action = request.Actions[i];
    // Identifiers run on from kFirstActionId, so the third action gets kFirstActionId + 2; fields
    // are numbered the same way from kFirstFieldId.
    TRY(addButton(screen, kFirstActionId + static_cast<int>(i), action.Label, action.Value,
                  action.Primary ? buttonKind::primary : buttonKind::normal));
  }
  if (screen.hasTextBox()) {
    std::wstring text;
    // A source list takes precedence over the request's text. One that is present but empty shows
    // a hint instead of a blank box.
    if (request.Sources.has_value()) {
      for (const std::string& source : *request.Sources) text += widen(source) + L"\r\n";
      if (request.Sources->empty()) text = L"Pridajte súbory alebo priečinok.";
    } else {
      text = withCrLf(request.Text);
    }
    TRY(addTextBox(screen, text, false));
  }
  bool anyPassword = false;
  for (std::size_t i = 0; i < request.Fields.size(); ++i) {
    const int id = kFirstFieldId + static_cast<int>(i);
    const HWND control = TRY(fieldControl(screen, request.Fields[i], id));
    screen.fields.push_back({request.Fields[i], control, id});
    anyPassword = anyPassword || request.Fields[i].Kind == "password";
  }
  if (anyPassword) {
    // One box serves the whole form, however many password fields it has.
    screen.showPassword =
        CreateWindowExW(0, L"BUTTON", L"Dočasne zobraziť heslo", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                        0, 0, 100, 30, screen.window, idOf(kShowPasswordId), screen.instance, nullptr);
    if (screen.showPassword == nullptr) return controlFailure();
  }
  // Runs last, when the buttons, the fields and the password box are all in screen.
  applyFormRules(screen);
  return {};
}

}  // namespace

// Picks the content by the request's kind and refuses an unknown one. An error returns at once,
// leaving the controls made so far as children of screen.window, which the system destroys
// together with it.
Result<> createContent(winScreen& screen) {
  if (screen.request.Kind == "home") {
    TRY(homeContent(screen));
  } else if (screen.request.Kind == "rename") {
    TRY(renameContent(screen));
  } else if (screen.isForm()) {
    TRY(formContent(screen));
  } else {
    return errorf("Neznámy druh obrazovky %q", screen.request.Kind);
  }
  // Fonts come after the content, because only then do the control handles exist.
  applyControlFonts(screen);
  return {};
}

}  // namespace custodex::screen_windows
