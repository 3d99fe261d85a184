/*
 * Works out window sizes and control rectangles with integer arithmetic alone, keeping no state
 * between calls. The home and rename layouts are fixed margins applied to the client size. A form
 * is laid out from the top down: the body height places the warning box, that box or the source
 * list sets where the fields start, and each field pushes the next one down. Back and action
 * buttons hang from the bottom edge instead.
 */
#include "screen/window_layout.hpp"

#include <algorithm>

namespace custodex::window_layout {

// Truncation loses a fraction each way: at 120 DPI, 126 becomes 157, and toLogical turns 157 into
// 125.
int toDevice(int logical, int dpi) { return logical * dpi / kBaseDpi; }

int toLogical(int device, int dpi) { return dpi > 0 ? device * kBaseDpi / dpi : device; }

box toDevice(const box& logical, int dpi) {
  return {toDevice(logical.X, dpi), toDevice(logical.Y, dpi), toDevice(logical.Width, dpi),
          toDevice(logical.Height, dpi)};
}

size initialClientSize(const windowShape& shape) {
  if (!shape.Form) return {1000, 650};
  return {1000, shape.Warning ? 780 : 720};
}

size minimumTrackSize(const windowShape& shape) {
  if (!shape.Form) return {860, 650};
  return {860, shape.Warning ? 820 : 760};
}

// Each axis is limited on its own, so a window that opens lower than the minimum but wider keeps
// the minimum width.
size trackLimit(size minimum, size opening) {
  return {std::min(minimum.Width, opening.Width), std::min(minimum.Height, opening.Height)};
}

point centred(size screen, size window) {
  return {std::max(0, (screen.Width - window.Width) / 2), std::max(0, (screen.Height - window.Height) / 2)};
}

homeBoxes homeLayout(size client) {
  // 180 is two margins of 80 and a gap of 20: a width of 1000 gives cards of 410, at 80 and 510.
  const int card = (client.Width - 180) / 2;
  return {
      .Create = {80, 370, card, 126},
      .Restore = {card + 100, 370, card, 126},
      .MoreInfo = {26, client.Height - 61, 195, 45},
      .Check = {80, 512, client.Width - 160, 48},
  };
}

renameBoxes renameLayout(size client) {
  return {
      .Back = {24, client.Height - 61, 205, 45},
      .Approve = {client.Width - 275, client.Height - 127, 233, 47},
      .List = {42, 228, client.Width - 84, client.Height - 378},
  };
}

int bodyTextWidth(size client) { return client.Width - 84; }

int warningTextWidth(size client) { return client.Width - 116; }

int bodyHeight(int measuredText) { return std::max(54, measuredText + 8); }

// The box starts 14 units below the text, and at 132 below one or two lines; its text has 10 units
// of room above and below and 16 at the sides.
box warningBox(size client, int measuredText, int measuredWarning) {
  return {42, 84 + std::max(48, measuredText + 14), client.Width - 84, std::max(measuredWarning, 20) + 20};
}

box warningText(const box& warning) {
  return {warning.X + 16, warning.Y + 10, warning.Width - 32, warning.Height - 20};
}

int fieldStart(bool sources, int body, const box* warning) {
  if (warning != nullptr) return warning->Y + warning->Height + 19;
  // The source list ends at body + 216 and the body text at body + 84, which leaves gaps of 18 and
  // 16.
  return sources ? body + 234 : body + 100;
}

formBoxes formLayout(size client, const formShape& shape, formTexts measured) {
  formBoxes out;
  out.Back = {24, client.Height - 61, 205, 45};

  const int n = shape.Actions;
  // Margins of 42 and n - 1 gaps of 10 add up to 10 * n + 74. Three actions in 1000 units get 298
  // each; max keeps a form without actions from dividing by zero.
  const int width = (client.Width - 10 * n - 74) / std::max(n, 1);
  for (int k = 0; k < n; ++k) out.Actions.push_back({42 + k * (width + 10), client.Height - 132, width, 48});

  const int body = bodyHeight(measured.Body);
  out.Body = {42, 84, bodyTextWidth(client), body};
  if (shape.Warning) {
    out.Warning = warningBox(client, measured.Body, measured.Warning);
    out.WarningText = warningText(out.Warning);
  }
  out.FieldStart = fieldStart(shape.Sources, body, shape.Warning ? &out.Warning : nullptr);
  if (shape.Sources) {
    out.TextBox = {42, body + 96, client.Width - 84, 120};
  } else if (shape.TextBox) {
    out.TextBox = {42, 100, client.Width - 84, client.Height - 250};
  }

  int y = out.FieldStart;
  for (const fieldShape field : shape.Fields) {
    if (field == fieldShape::check) {
      out.Fields.push_back({44, y, client.Width - 88, 55});
      // The empty label keeps Labels and Fields at the same index.
      out.Labels.push_back({});
      y += 65;
      continue;
    }
    // A drop-down list's height includes its open list.
    out.Fields.push_back({244, y, client.Width - 286, field == fieldShape::choice ? 240 : 36});
    out.Labels.push_back({42, y, 190, 38});
    // A choice also advances by one row of 46, since its 240 units are mostly the list that drops
    // over the rows below.
    y += 46;
  }
  if (shape.ShowPassword) out.ShowPassword = {44, y, client.Width - 88, 32};
  return out;
}

}  // namespace custodex::window_layout
