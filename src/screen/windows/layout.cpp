// Places the buttons and controls for the current client size; the arithmetic is in
// screen/window_layout.
#include "screen/window_layout.hpp"
#include "screen/windows/screen_state.hpp"

namespace custodex::screen_windows {
namespace {

namespace wl = window_layout;

// A null control is skipped, so callers may pass edit or showPassword without asking whether this
// screen has them.
void place(const winScreen& screen, HWND control, const wl::box& logical) {
  if (control == nullptr) return;
  const wl::box device = wl::toDevice(logical, screen.dpi);
  MoveWindow(control, device.X, device.Y, device.Width, device.Height, TRUE);
}

// An id without a button is ignored, so a layout may name a button that was not created.
void placeButton(winScreen& screen, int id, const wl::box& logical) {
  if (const winButton* button = screen.findButton(id)) place(screen, button->window, logical);
}

// Reduces the screen to what the arithmetic needs to know. Fields keeps the order of
// screen.fields, because layoutForm matches boxes to controls by index alone.
wl::formShape shapeOf(const winScreen& screen) {
  const screenRequest& request = screen.request;
  wl::formShape shape;
  shape.Actions = static_cast<int>(request.Actions.size());
  shape.Sources = request.Sources.has_value();
  shape.TextBox = screen.hasTextBox();
  shape.Warning = !request.Warning.empty();
  shape.ShowPassword = screen.showPassword != nullptr;
  for (const winField& f : screen.fields) {
    // Any kind other than "check" and "choice", passwords included, is laid out as an entry.
    shape.Fields.push_back(f.field.Kind == "check"    ? wl::fieldShape::check
                           : f.field.Kind == "choice" ? wl::fieldShape::choice
                                                      : wl::fieldShape::entry);
  }
  return shape;
}

void layoutForm(winScreen& screen, wl::size client) {
  const wl::formShape shape = shapeOf(screen);
  const screenRequest& request = screen.request;
  // The texts are measured as they are drawn, so that the warning box and the fields move below
  // every line of them.
  const wl::formTexts measured{
      .Body = measureText(screen, widen(request.Text), fontRole::body, wl::bodyTextWidth(client)),
      .Warning = shape.Warning
                     ? measureText(screen, widen(request.Warning), fontRole::small, wl::warningTextWidth(client))
                     : 0,
  };
  // Kept in the screen rather than in a local, since paintForm later draws the body, the warning
  // and the labels from the same boxes.
  screen.form = wl::formLayout(client, shape, measured);
  const wl::formBoxes& boxes = screen.form;
  placeButton(screen, kBackId, boxes.Back);
  // Box i belongs to the button with id kFirstActionId + i, so the third action is button 412.
  // applyFormRules relies on the same numbering.
  for (std::size_t i = 0; i < boxes.Actions.size(); ++i)
    placeButton(screen, kFirstActionId + static_cast<int>(i), boxes.Actions[i]);
  place(screen, screen.edit, boxes.TextBox);
  for (std::size_t i = 0; i < screen.fields.size() && i < boxes.Fields.size(); ++i)
    place(screen, screen.fields[i].window, boxes.Fields[i]);
  place(screen, screen.showPassword, boxes.ShowPassword);
}

}  // namespace

// DT_CALCRECT draws nothing and only extends the rectangle to the height of the wrapped lines. The
// width goes to pixels before measuring and the height comes back to logical units. The font,
// DT_WORDBREAK and DT_NOPREFIX must match what canvas::text uses for the same text, or lines would
// break elsewhere and the reserved height would be wrong. An empty text takes no height.
int measureText(const winScreen& screen, const std::wstring& text, fontRole role, int width) {
  if (text.empty() || screen.window == nullptr) return 0;
  const HDC dc = GetDC(screen.window);
  if (dc == nullptr) return 0;
  const HGDIOBJ previous = SelectObject(dc, screen.fonts[role]);
  RECT rect{0, 0, screen.scaled(width), 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // The font goes back out of the context before its release, so that fontSet can delete it later.
  SelectObject(dc, previous);
  ReleaseDC(screen.window, dc);
  return wl::toLogical(rect.bottom - rect.top, screen.dpi);
}

void layout(winScreen& screen) {
  if (screen.window == nullptr) return;
  RECT client{};
  GetClientRect(screen.window, &client);
  // Stored before anything is placed, because measureText and the painting work from the same
  // logical size and DPI; the painting reads width and height directly.
  screen.width = wl::toLogical(client.right - client.left, screen.dpi);
  screen.height = wl::toLogical(client.bottom - client.top, screen.dpi);
  const wl::size size{screen.width, screen.height};

  if (screen.request.Kind == "home") {
    const wl::homeBoxes boxes = wl::homeLayout(size);
    placeButton(screen, kHomeCreateId, boxes.Create);
    placeButton(screen, kHomeRestoreId, boxes.Restore);
    placeButton(screen, kHomeMoreInfoId, boxes.MoreInfo);
    placeButton(screen, kHomeCheckId, boxes.Check);
  } else if (screen.request.Kind == "rename") {
    const wl::renameBoxes boxes = wl::renameLayout(size);
    placeButton(screen, kBackId, boxes.Back);
    placeButton(screen, kApproveId, boxes.Approve);
    place(screen, screen.edit, boxes.List);
  } else if (screen.isForm()) {
    layoutForm(screen, size);
  }
  // The whole client area is repainted, since painted texts and boxes move with the size just as
  // the controls do.
  InvalidateRect(screen.window, nullptr, TRUE);
}

}  // namespace custodex::screen_windows
