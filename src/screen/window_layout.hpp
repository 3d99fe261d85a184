// The geometry of the Windows screen window as plain arithmetic: sizes of the window by kind, where
// each button and control sits for a client size, and the scaling between logical units (pixels at
// 96 DPI) and device pixels. Kept free of the system headers so that it is tested on every build.
#pragma once

#include <vector>

namespace custodex::window_layout {

struct box {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;

  bool operator==(const box&) const = default;
};

struct size {
  int Width = 0;
  int Height = 0;

  bool operator==(const size&) const = default;
};

inline constexpr int kBaseDpi = 96;

// Logical units to device pixels at `dpi`, and back; integer arithmetic, truncated.
int toDevice(int logical, int dpi);
int toLogical(int device, int dpi);
box toDevice(const box& logical, int dpi);

// What decides the window's size: the kind of screen and whether a form has a warning box.
struct windowShape {
  bool Form = false;
  bool Warning = false;
};

// The client size the window opens with, in logical units.
size initialClientSize(const windowShape& shape);
// The smallest size the user can drag the window to, in logical units.
size minimumTrackSize(const windowShape& shape);
// The smallest window size (device pixels) given to the system: the minimum above, but never more
// than the window's opening size, so that the window keeps the client size it opens with.
size trackLimit(size minimum, size opening);

// The window's top-left corner that centres it on a screen; never negative, so a window larger than
// the screen starts at its corner.
struct point {
  int X = 0;
  int Y = 0;

  bool operator==(const point&) const = default;
};
point centred(size screen, size window);

// Home screen: the two cards, the web link and the check button, in their creation order.
struct homeBoxes {
  box Create;
  box Restore;
  box MoreInfo;
  box Check;
};
homeBoxes homeLayout(size client);

// Rename screen: the back link, the approval button and the list of changes.
struct renameBoxes {
  box Back;
  box Approve;
  box List;
};
renameBoxes renameLayout(size client);

// The parts of a form that decide its layout.
enum class fieldShape { check, choice, entry };
struct formShape {
  int Actions = 0;
  bool Sources = false;  // a source list is shown (even an empty one)
  bool TextBox = false;  // the form has a text box (a source list, or neither fields nor warning)
  bool Warning = false;
  bool ShowPassword = false;  // the "show password" box follows the fields
  std::vector<fieldShape> Fields;
};

// The measured heights (logical units) of a form's wrapped texts: the body text in the body font
// across the body's width, the warning in the small font across the warning text's width.
struct formTexts {
  int Body = 0;
  int Warning = 0;
};

struct formBoxes {
  box Back;
  std::vector<box> Actions;
  box TextBox;  // meaningful only when the form has one
  std::vector<box> Fields;
  std::vector<box> Labels;  // the caption beside each field; empty for a check box (it has its own)
  box ShowPassword;         // meaningful only when the form has it
  box Body;                 // the wrapped body text, when it is not in the text box
  box Warning;              // the warning box and its text; meaningful only when the form has one
  box WarningText;
  int FieldStart = 0;
};

// The widths the texts are wrapped to, for measuring them.
int bodyTextWidth(size client);
int warningTextWidth(size client);
// The height of the body text: the measured height of the wrapped text plus a margin, at least one
// line's room. A warning box below it moves down with it, so that no line of the text is cut off
// (the text above a warning names the folder a person needs to go on).
int bodyHeight(int measuredText);
// The warning box below the body text, as tall as its measured text and padding.
box warningBox(size client, int measuredText, int measuredWarning);
box warningText(const box& warning);
// Where the first field goes: below the warning box when there is one, else below the body text
// (and the source list).
int fieldStart(bool sources, int body, const box* warning);
// The whole form for a client size and the measured heights of its texts.
formBoxes formLayout(size client, const formShape& shape, formTexts measured);

}  // namespace custodex::window_layout
