// Painting of the window and of its owner-drawn buttons. Every position is logical and scaled here.
#include <initializer_list>
#include <string>

#include "screen/window_layout.hpp"
#include "screen/windows/screen_state.hpp"

namespace custodex::screen_windows {
namespace {

namespace wl = window_layout;

// Device-context objects selected for one drawing step and put back afterwards.
class selected {
 public:
  // Declare it after the gdiObject it selects. Locals are destroyed in reverse order, so the old
  // object is back in the context before DeleteObject runs; GDI does not delete a pen or brush
  // that is still selected.
  selected(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  selected(const selected&) = delete;
  selected& operator=(const selected&) = delete;
  ~selected() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// A GDI object owned for one drawing step.
class gdiObject {
 public:
  // Takes ownership, so pass only freshly created objects, not the handles of screen.fonts, which
  // fontSet deletes itself.
  explicit gdiObject(HGDIOBJ object) : object_(object) {}
  gdiObject(const gdiObject&) = delete;
  gdiObject& operator=(const gdiObject&) = delete;
  ~gdiObject() {
    if (object_ != nullptr) DeleteObject(object_);
  }
  HGDIOBJ get() const { return object_; }

 private:
  HGDIOBJ object_;
};

// Drawing in logical units on one device context, offset to an origin in device pixels.
struct canvas {
  const winScreen& screen;
  HDC dc;

  int s(int logical) const { return screen.scaled(logical); }
  // Scales the edges, not the width and height, so two boxes that share a logical edge also share
  // it in pixels, with no gap from rounding.
  RECT rect(int left, int top, int right, int bottom) const { return {s(left), s(top), s(right), s(bottom)}; }
  RECT rect(const wl::box& b) const { return rect(b.X, b.Y, b.X + b.Width, b.Y + b.Height); }

  void fill(int left, int top, int right, int bottom, COLORREF colour) const {
    const gdiObject brush(CreateSolidBrush(colour));
    const RECT r = rect(left, top, right, bottom);
    FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
  }

  // The pen draws the outline and the brush the inside; the same colour for both gives a box
  // without a visible border. The outline stays one pixel wide at every DPI.
  void roundBox(int left, int top, int right, int bottom, int corner, COLORREF fillColour, COLORREF border) const {
    const gdiObject brush(CreateSolidBrush(fillColour));
    const gdiObject pen(CreatePen(PS_SOLID, 1, border));
    const selected b(dc, brush.get());
    const selected p(dc, pen.get());
    RoundRect(dc, s(left), s(top), s(right), s(bottom), s(corner), s(corner));
  }
  void roundBox(const wl::box& b, int corner, COLORREF fillColour, COLORREF border) const {
    roundBox(b.X, b.Y, b.X + b.Width, b.Y + b.Height, corner, fillColour, border);
  }

  // A line through the points (x, y pairs), 2 units wide.
  void line(COLORREF colour, std::initializer_list<POINT> points) const {
    // Unlike the outline of roundBox, the stroke grows with the DPI. A closed figure has to repeat
    // its first point at the end.
    const gdiObject pen(CreatePen(PS_SOLID, s(2), colour));
    const selected p(dc, pen.get());
    bool first = true;
    for (const POINT& point : points) {
      if (first)
        MoveToEx(dc, s(point.x), s(point.y), nullptr);
      else
        LineTo(dc, s(point.x), s(point.y));
      first = false;
    }
  }

  // Text in a rectangle; with `centreWrapped` a word-wrapped text is moved down to the middle.
  void text(const std::wstring& content, fontRole role, COLORREF colour, RECT r, UINT flags,
            bool centreWrapped = false) const {
    const selected font(dc, screen.fonts[role]);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    flags |= DT_NOPREFIX;
    if (centreWrapped) {
      // Measured on a copy, because DT_CALCRECT changes the rectangle it is given. In a rectangle
      // 100 pixels high, a text of 40 leaves 60 unused and starts 30 lower; a text taller than the
      // rectangle keeps its top, so its beginning stays visible.
      RECT measure = r;
      DrawTextW(dc, content.c_str(), static_cast<int>(content.size()), &measure, flags | DT_CALCRECT);
      const int unused = (r.bottom - r.top) - (measure.bottom - measure.top);
      if (unused > 0) r.top += unused / 2;
    }
    DrawTextW(dc, content.c_str(), static_cast<int>(content.size()), &r, flags);
  }
};

// DrawText honours DT_VCENTER only together with DT_SINGLELINE, which is why wrapped texts go
// through centreWrapped instead.
constexpr UINT kOneLineCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

void paintFooter(const canvas& c) {
  const int w = c.screen.width;
  const int h = c.screen.height;
  c.fill(0, h - 72, w, h, palette::kFooter);
  // Painted over the fill: the top unit of the 72 unit strip becomes the dividing line.
  c.fill(0, h - 72, w, h - 71, palette::kLine);
  c.text(widen(c.screen.request.Company.empty() ? std::string(kCompanyText) : c.screen.request.Company),
         fontRole::small, palette::kSecondaryText, c.rect(w / 2 - 120, h - 60, w / 2 + 120, h - 16), kOneLineCentred);
  c.text(L"Verzia " + widen(c.screen.request.Version), fontRole::small, palette::kSecondaryText,
         c.rect(w - 175, h - 60, w - 35, h - 16), DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
}

void paintHome(const canvas& c) {
  const int w = c.screen.width;
  {
    const gdiObject pen(CreatePen(PS_SOLID, 1, palette::kRing));
    const selected p(c.dc, pen.get());
    // The hollow brush leaves the inside of each circle unpainted, so a larger ring does not cover
    // the smaller ones drawn before it. A stock object needs no deletion, hence no gdiObject.
    const selected b(c.dc, GetStockObject(HOLLOW_BRUSH));
    // Rings 18 units apart around (w / 2, 100). The icon spans 58 to 142 vertically and shares
    // that centre; its corners lie about 59 units out, just inside the first ring of 63. The outer
    // rings run past the top edge and are clipped there.
    for (const int radius : {63, 81, 99, 117, 135, 153})
      Ellipse(c.dc, c.s(w / 2 - radius), c.s(100 - radius), c.s(w / 2 + radius), c.s(100 + radius));
  }
  if (c.screen.icon != nullptr)
    DrawIconEx(c.dc, c.s(w / 2 - 42), c.s(58), c.screen.icon, c.s(84), c.s(84), 0, nullptr, DI_NORMAL);
  c.text(L"CUSTODEX", fontRole::hero, palette::kMainText, c.rect(30, 173, w - 30, 249), kOneLineCentred);
  c.text(L"UCHOVAJTE TO PODSTATNÉ", fontRole::button, palette::kAccent, c.rect(65, 250, w - 65, 280), kOneLineCentred);
  c.text(L"Bezpečne uchovajte svoje súbory a kedykoľvek ich obnovte.", fontRole::body, palette::kSecondaryText,
         c.rect(65, 300, w - 65, 350), DT_CENTER | DT_WORDBREAK);
}

// Positions are constants here, while the list and the buttons come from wl::renameLayout, so a
// change to one has to be matched in the other.
void paintRename(const canvas& c) {
  const int w = c.screen.width;
  const int h = c.screen.height;
  const std::size_t count = c.screen.request.Changes ? c.screen.request.Changes->size() : 0;
  c.text(L"Kompatibilné názvy v archíve", fontRole::heading, palette::kMainText, c.rect(42, 28, w - 42, 73),
         DT_LEFT | DT_SINGLELINE);
  c.text(L"Niektoré názvy treba upraviť pre obnovu v Linuxe aj vo Windows.", fontRole::body, palette::kSecondaryText,
         c.rect(42, 85, w - 42, 120), DT_LEFT | DT_WORDBREAK);
  c.roundBox(42, 130, w - 42, 178, 16, palette::kNotice, palette::kNotice);
  c.text(L"Upravia sa iba názvy v archíve. Pôvodné súbory zostanú nezmenené.", fontRole::small, palette::kMainText,
         c.rect(56, 130, w - 56, 178), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  c.text(L"NAVRHOVANÉ ZMENY  ·  " + std::to_wstring(count), fontRole::small, palette::kSecondaryText,
         c.rect(42, 194, w - 42, 222), DT_LEFT | DT_SINGLELINE);
  c.text(L"Po obnove sa použijú schválené názvy.", fontRole::small, palette::kSecondaryText,
         c.rect(42, h - 125, w - 318, h - 85), DT_LEFT | DT_WORDBREAK, true);
}

// Draws into the boxes that layoutForm stored, so layout must have run for the current request and
// size. The controls paint themselves; only the texts around them are drawn here.
void paintForm(const canvas& c) {
  const winScreen& screen = c.screen;
  const screenRequest& request = screen.request;
  const wl::formBoxes& form = screen.form;
  const int w = screen.width;
  c.text(widen(request.Title), fontRole::heading, palette::kMainText, c.rect(42, 28, w - 42, 73),
         DT_LEFT | DT_SINGLELINE);

  const bool warning = !request.Warning.empty();
  // A source list takes the text box, so the body text is painted above it.
  if (!request.Fields.empty() || warning || request.Sources.has_value())
    c.text(widen(request.Text), fontRole::body, palette::kSecondaryText, c.rect(form.Body), DT_LEFT | DT_WORDBREAK);
  if (warning) {
    c.roundBox(form.Warning, 12, palette::kWarningFill, palette::kWarningBorder);
    c.text(widen(request.Warning), fontRole::small, palette::kWarningText, c.rect(form.WarningText),
           DT_LEFT | DT_WORDBREAK);
  }
  // Labels pair with fields by index, in the order shapeOf passed them on.
  for (std::size_t i = 0; i < screen.fields.size() && i < form.Labels.size(); ++i) {
    if (screen.fields[i].field.Kind == "check") continue;  // a check box shows its own label
    c.text(widen(screen.fields[i].field.Label), fontRole::small, palette::kMainText, c.rect(form.Labels[i]),
           DT_LEFT | DT_WORDBREAK, true);
  }
}

// The tile is 48 by 50 units, centred on m, the middle of the card: with m = 50 it runs from 25 to
// 75. Every stroke is placed relative to m, so the icon stays centred at any card height.
void paintCardIcon(const canvas& c, buttonKind kind, int m, COLORREF ink) {
  c.roundBox(20, m - 25, 68, m + 25, 14, kind == buttonKind::createCard ? palette::kCreateTile : palette::kNotice,
             kind == buttonKind::createCard ? palette::kCreateTile : palette::kNotice);
  if (kind == buttonKind::createCard) {
    // A box with a lid: the closed outline is the lid, the next stroke the body, open at the top,
    // and the last two cross as a plus sign.
    c.line(ink, {{31, m - 11}, {58, m - 11}, {58, m - 5}, {31, m - 5}, {31, m - 11}});
    c.line(ink, {{34, m - 4}, {34, m + 13}, {55, m + 13}, {55, m - 4}});
    c.line(ink, {{39, m + 4}, {50, m + 4}});
    c.line(ink, {{44, m - 1}, {44, m + 9}});
  } else {
    // A folder with a tab, then an arrow to the right; the last stroke adds the lower half of its
    // head.
    c.line(ink, {{30, m - 8}, {40, m - 8}, {45, m - 3}, {58, m - 3}, {58, m + 13}, {30, m + 13}, {30, m - 8}});
    c.line(ink, {{42, m + 5}, {59, m + 5}, {53, m - 1}});
    c.line(ink, {{59, m + 5}, {53, m + 11}});
  }
}

}  // namespace

// The background goes first because it covers the whole client area. A kind that matches no branch
// still gets the background and the footer.
void paintScreen(const winScreen& screen, HDC dc) {
  const canvas c{screen, dc};
  c.fill(0, 0, screen.width, screen.height, palette::kBackground);
  paintFooter(c);
  if (screen.isForm())
    paintForm(c);
  else if (screen.request.Kind == "home")
    paintHome(c);
  else if (screen.request.Kind == "rename")
    paintRename(c);
}

void drawButton(const winScreen& screen, const DRAWITEMSTRUCT& item) {
  const winButton* button = nullptr;
  for (const winButton& b : screen.buttons)
    if (b.id == static_cast<int>(item.CtlID)) button = &b;
  if (button == nullptr) return;

  // The button's own rectangle, in logical units from its corner.
  const HDC dc = item.hDC;
  const RECT& r = item.rcItem;
  // Moves the origin to the button's corner, so the canvas can count from 0. The return for an
  // unknown id comes before this; any later exit would have to reset the origin as the last line
  // does.
  SetViewportOrgEx(dc, r.left, r.top, nullptr);
  const canvas c{screen, dc};
  const int a = wl::toLogical(r.right - r.left, screen.dpi);
  const int h = wl::toLogical(r.bottom - r.top, screen.dpi);
  // Vertical middle of the button, from which the icon strokes are measured.
  const int m = h / 2;

  COLORREF fillColour = palette::kControl;
  COLORREF border = palette::kLine;
  COLORREF ink = palette::kMainText;
  if (button->kind == buttonKind::primary || button->kind == buttonKind::createCard) {
    fillColour = border = palette::kAccent;
    ink = palette::kControl;
  } else if (button->kind == buttonKind::link) {
    fillColour = border = palette::kFooter;
  }
  // Runs after the colours of the kind are set and overrides them. Disabled wins over pressed, and
  // a pressed button keeps the border of its kind.
  if (!button->enabled) {
    fillColour = palette::kDisabledFill;
    border = palette::kLine;
    ink = palette::kDisabledText;
  } else if ((item.itemState & ODS_SELECTED) != 0) {
    fillColour = palette::kPressed;
    ink = palette::kControl;
  }

  // In pixels straight from the item, not from a and h, whose rounding could leave a strip at the
  // edge unpainted.
  const RECT whole{0, 0, r.right - r.left, r.bottom - r.top};
  {
    // Fills the corners that the rounded box leaves open, so they show the window's background
    // colour.
    const gdiObject background(CreateSolidBrush(palette::kBackground));
    FillRect(dc, &whole, static_cast<HBRUSH>(background.get()));
  }
  c.roundBox(0, 0, a, h, 20, fillColour, border);

  if (button->kind == buttonKind::createCard || button->kind == buttonKind::restoreCard) {
    paintCardIcon(c, button->kind, m, ink);
    // The label starts at 84, clear of the tile that ends at 68, and stops at a - 41, two units
    // before the column of the arrow.
    c.text(button->label, fontRole::card, ink, c.rect(84, 10, a - 41, h - 10), DT_LEFT | DT_WORDBREAK, true);
    c.text(L"→", fontRole::card, ink, c.rect(a - 39, 0, a - 13, h), kOneLineCentred);
  } else if (button->id == kHomeMoreInfoId) {
    // This button shows a fixed text instead of its label. The text ends at a - 30, which leaves
    // the right side to the icon.
    c.text(L"Viac informácií", fontRole::button, ink, c.rect(12, 0, a - 30, h), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // A small frame open at its upper right, through which the next strokes draw an arrow. With a
    // = 200 the icon lies between 173 and 186, and the text ends at 170.
    c.line(ink, {{a - 27, m - 4}, {a - 27, m + 6}, {a - 17, m + 6}, {a - 17, m + 2}});
    c.line(ink, {{a - 23, m + 1}, {a - 14, m - 8}, {a - 20, m - 8}});
    c.line(ink, {{a - 14, m - 8}, {a - 14, m - 2}});
  } else {
    c.text(button->label, fontRole::button, ink, c.rect(10, 0, a - 10, h), kOneLineCentred);
  }
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT focus = whole;
    // Set in by 5 logical units, so the focus mark stays inside the border. DrawFocusRect inverts
    // what is already there, so it comes after the fill and the label.
    InflateRect(&focus, -c.s(5), -c.s(5));
    DrawFocusRect(dc, &focus);
  }
  SetViewportOrgEx(dc, 0, 0, nullptr);
}

}  // namespace custodex::screen_windows
