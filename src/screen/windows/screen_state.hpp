// The state of the one screen being shown, and the parts of the window that work on it: the content
// of each kind, the form's controls and rules, the layout, the painting. The window procedure
// (window.cpp) reaches the state through one process-wide pointer while a screen is up.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "screen/window_layout.hpp"
#include "screen/windows/win_text.hpp"
#include "ui/screen.hpp"

namespace custodex::screen_windows {

// Colours of the window.
namespace palette {
inline constexpr COLORREF kBackground = RGB(0x10, 0x1C, 0x27);
inline constexpr COLORREF kMainText = RGB(0xF8, 0xF9, 0xF6);
inline constexpr COLORREF kSecondaryText = RGB(0xAE, 0xC3, 0xCC);
inline constexpr COLORREF kAccent = RGB(0xB4, 0xDD, 0xCC);
inline constexpr COLORREF kLine = RGB(0x38, 0x53, 0x63);
inline constexpr COLORREF kFooter = RGB(0x16, 0x27, 0x35);
inline constexpr COLORREF kControl = RGB(0x1B, 0x2D, 0x3B);
inline constexpr COLORREF kRing = RGB(0x1E, 0x35, 0x41);
inline constexpr COLORREF kWarningFill = RGB(0x38, 0x25, 0x2B);
inline constexpr COLORREF kWarningBorder = RGB(0xD9, 0x81, 0x7C);
inline constexpr COLORREF kWarningText = RGB(0xFF, 0xE1, 0xDF);
inline constexpr COLORREF kNotice = RGB(0x23, 0x3E, 0x49);
inline constexpr COLORREF kCreateTile = RGB(0x9E, 0xCA, 0xB6);
inline constexpr COLORREF kPressed = RGB(0x8D, 0xC6, 0xB0);
inline constexpr COLORREF kDisabledFill = RGB(0x17, 0x27, 0x33);
inline constexpr COLORREF kDisabledText = RGB(0x70, 0x85, 0x90);
}  // namespace palette

enum class fontRole { hero, heading, body, card, button, small, edit };
inline constexpr std::size_t kFontRoles = 7;

// Control identifiers.
inline constexpr int kEnterId = IDOK;     // Enter, through the dialog keys
inline constexpr int kBackId = IDCANCEL;  // Escape, and the back button
inline constexpr int kHomeCreateId = 101;
inline constexpr int kHomeRestoreId = 102;
inline constexpr int kHomeMoreInfoId = 103;
inline constexpr int kHomeCheckId = 104;
inline constexpr int kApproveId = 301;
inline constexpr int kTextBoxId = 400;
inline constexpr int kFirstActionId = 410;
inline constexpr int kFirstFieldId = 500;
inline constexpr int kShowPasswordId = 599;

enum class buttonKind { primary, normal, link, createCard, restoreCard };

// One owner-drawn button.
struct winButton {
  HWND window = nullptr;
  int id = 0;
  std::wstring label;
  std::string action;  // the answer; empty for the back button
  buttonKind kind = buttonKind::normal;
  bool enabled = true;
};

// One field of a form and its control.
struct winField {
  uiField field;
  HWND window = nullptr;
  int id = 0;
};

// The fonts of the seven roles at one DPI; deleted last created first.
class fontSet {
 public:
  fontSet() = default;
  fontSet(const fontSet&) = delete;
  fontSet& operator=(const fontSet&) = delete;
  fontSet(fontSet&& other) noexcept : fonts_(other.fonts_) { other.fonts_ = {}; }
  fontSet& operator=(fontSet&& other) noexcept;
  ~fontSet() { release(); }

  // "Nepodarilo sa pripraviť písmo" when one cannot be created.
  static Result<fontSet> create(int dpi);
  HFONT operator[](fontRole role) const { return fonts_[static_cast<std::size_t>(role)]; }

 private:
  void release();
  std::array<HFONT, kFontRoles> fonts_{};
};

struct winScreen {
  screenRequest request;
  HWND window = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  int dpi = 96;
  fontSet fonts;
  std::vector<winButton> buttons;
  HWND edit = nullptr;
  int width = 0;  // client size in logical units
  int height = 0;
  std::string choice;
  std::vector<winField> fields;
  HWND showPassword = nullptr;
  HBRUSH editBackground = nullptr;
  window_layout::formBoxes form;  // a form's places, from the last layout; painting draws there

  bool isForm() const { return request.Kind == "form"; }
  bool hasWarning() const { return isForm() && !request.Warning.empty(); }
  // A form shows its text in a box when it has neither fields nor a warning; a source list always
  // goes into the box.
  bool hasTextBox() const {
    return request.Kind == "rename" ||
           (isForm() && (request.Sources.has_value() || (request.Fields.empty() && request.Warning.empty())));
  }
  int scaled(int logical) const;
  winButton* findButton(int id);
};

// Content of each kind (content.cpp): creates the buttons and controls; a control that cannot be
// created is the system's error.
Result<> createContent(winScreen& screen);

// The form's values, rules and answer (form_controls.cpp).
std::map<std::string, std::string> collectValues(const winScreen& screen);
void applyFormRules(winScreen& screen);
std::string formAnswer(const winScreen& screen, const std::string& action);
// Gives the controls that show text the "edit" font (again, after a change of DPI).
void applyControlFonts(winScreen& screen);

// Places everything for the current client size and repaints (layout.cpp).
void layout(winScreen& screen);
// The height of wrapped text in a font and a width, in logical units.
int measureText(const winScreen& screen, const std::wstring& text, fontRole role, int width);

// Painting (paint.cpp).
void paintScreen(const winScreen& screen, HDC dc);
void drawButton(const winScreen& screen, const DRAWITEMSTRUCT& item);

}  // namespace custodex::screen_windows
