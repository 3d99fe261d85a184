#include "screen/window_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace custodex::window_layout {
namespace {

TEST(WindowLayout, ScalingIsTruncated) {
  struct Case {
    int value, dpi, device;
  };
  const Case cases[] = {{1000, 96, 1000}, {1000, 144, 1500}, {720, 144, 1080}, {29, 144, 43},
                        {29, 120, 36},    {1, 120, 1},       {0, 192, 0},      {58, 192, 116}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.dpi);
    EXPECT_EQ(toDevice(c.value, c.dpi), c.device);
  }
  EXPECT_EQ(toLogical(1500, 144), 1000);
  EXPECT_EQ(toLogical(1081, 144), 720);  // truncated back
  EXPECT_EQ(toLogical(37, 120), 29);
  EXPECT_EQ(toDevice(box{42, 228, 916, 272}, 144), (box{63, 342, 1374, 408}));
}

TEST(WindowLayout, WindowSizesByKind) {
  struct Case {
    windowShape shape;
    size client, minimum;
  };
  const Case cases[] = {
      {{false, false}, {1000, 650}, {860, 650}},
      {{true, false}, {1000, 720}, {860, 760}},
      {{true, true}, {1000, 780}, {860, 820}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "form " << c.shape.Form << " warning " << c.shape.Warning);
    EXPECT_EQ(initialClientSize(c.shape), c.client);
    EXPECT_EQ(minimumTrackSize(c.shape), c.minimum);
  }
  // A plain form at 144 DPI.
  const size form = initialClientSize({true, false});
  EXPECT_EQ(toDevice(form.Width, 144), 1500);
  EXPECT_EQ(toDevice(form.Height, 144), 1080);
}

TEST(WindowLayout, TrackLimitKeepsTheOpeningSize) {
  // A form opens at 1000 x 720 inside a frame of 16 x 39: the minimum of 760 would grow it.
  EXPECT_EQ(trackLimit({860, 760}, {1016, 759}), (size{860, 759}));
  EXPECT_EQ(trackLimit({860, 650}, {1016, 689}), (size{860, 650}));
  EXPECT_EQ(trackLimit({1290, 1140}, {1524, 1138}), (size{1290, 1138}));  // 144 DPI
}

TEST(WindowLayout, CentredNeverNegative) {
  struct Case {
    size screen, window;
    point at;
  };
  const Case cases[] = {
      {{1920, 1080}, {1016, 689}, {452, 195}}, {{1921, 1081}, {1016, 690}, {452, 195}},  // halves truncated
      {{800, 600}, {1016, 689}, {0, 0}},  // larger than the screen: its corner
      {{1200, 600}, {1016, 689}, {92, 0}},     {{1016, 689}, {1016, 689}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.Width << "x" << c.screen.Height);
    EXPECT_EQ(centred(c.screen, c.window), c.at);
  }
}

TEST(WindowLayout, HomeAndRename) {
  const homeBoxes home = homeLayout({1000, 650});
  EXPECT_EQ(home.Create, (box{80, 370, 410, 126}));
  EXPECT_EQ(home.Restore, (box{510, 370, 410, 126}));
  EXPECT_EQ(home.MoreInfo, (box{26, 589, 195, 45}));
  EXPECT_EQ(home.Check, (box{80, 512, 840, 48}));
  // Wider: the cards share the room, the restore card ends where the check button does.
  const homeBoxes wide = homeLayout({1201, 700});
  EXPECT_EQ(wide.Create.Width, 510);
  EXPECT_EQ(wide.Restore.X + wide.Restore.Width, 1120);
  EXPECT_EQ(wide.Check.X + wide.Check.Width, 1121);

  const renameBoxes rename = renameLayout({1000, 650});
  EXPECT_EQ(rename.Back, (box{24, 589, 205, 45}));
  EXPECT_EQ(rename.Approve, (box{725, 523, 233, 47}));
  EXPECT_EQ(rename.List, (box{42, 228, 916, 272}));
}

TEST(WindowLayout, ActionWidths) {
  struct Case {
    int actions, width;
    std::vector<box> boxes;
  };
  const Case cases[] = {
      {0, 1000, {}},
      {1, 1000, {{42, 588, 916, 48}}},
      {2, 1000, {{42, 588, 453, 48}, {505, 588, 453, 48}}},
      {3, 1000, {{42, 588, 298, 48}, {350, 588, 298, 48}, {658, 588, 298, 48}}},  // 896 / 3 truncated
      {2, 860, {{42, 588, 383, 48}, {435, 588, 383, 48}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.actions << " actions in " << c.width);
    formShape shape;
    shape.Actions = c.actions;
    EXPECT_EQ(formLayout({c.width, 720}, shape, {.Body = 20}).Actions, c.boxes);
  }
}

TEST(WindowLayout, BodyHeightAndFieldStart) {
  struct Case {
    bool sources;
    int measured, body, start;
  };
  const Case cases[] = {
      {false, 20, 54, 154},  // one short line: at least 54
      {false, 46, 54, 154}, {false, 47, 55, 155}, {false, 120, 128, 228}, {true, 20, 54, 288},  // below the source list
      {true, 60, 68, 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sources " << c.sources << " text " << c.measured);
    EXPECT_EQ(bodyHeight(c.measured), c.body);
    EXPECT_EQ(fieldStart(c.sources, c.body, nullptr), c.start);
  }
}

// The form that tells where an unfinished creation waits: four lines of text, the last ones naming
// the work folder and the cause, above a one-line warning. Every line keeps its room and the box is
// as tall as its one line.
TEST(WindowLayout, WarningBoxFollowsItsTexts) {
  struct Case {
    const char* name;
    int body, warning;
    box warningBox, text;
    int start;
  };
  const Case cases[] = {
      {"one line of each", 20, 18, {42, 132, 916, 40}, {58, 142, 884, 20}, 191},
      {"two lines", 34, 18, {42, 132, 916, 40}, {58, 142, 884, 20}, 191},
      {"four lines above one", 4 * 23, 18, {42, 190, 916, 40}, {58, 200, 884, 20}, 249},
      {"the password warning", 20, 9 * 18, {42, 132, 916, 182}, {58, 142, 884, 162}, 333},
      {"nothing measured", 0, 0, {42, 132, 916, 40}, {58, 142, 884, 20}, 191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formShape shape;
    shape.Actions = 1;
    shape.Warning = true;
    const formBoxes f = formLayout({1000, 780}, shape, {.Body = c.body, .Warning = c.warning});
    EXPECT_EQ(f.Warning, c.warningBox);
    EXPECT_EQ(f.WarningText, c.text);
    EXPECT_EQ(f.FieldStart, c.start);
    // The text ends above the box, and nothing of the box reaches the buttons.
    EXPECT_LE(f.Body.Y + c.body, f.Warning.Y);
    EXPECT_LT(f.Warning.Y + f.Warning.Height, f.Actions.front().Y);
  }
}

TEST(WindowLayout, FormControls) {
  // The new-password form: consent box, two passwords, the show-password box.
  formShape password;
  password.Actions = 1;
  password.Warning = true;
  password.ShowPassword = true;
  password.Fields = {fieldShape::check, fieldShape::entry, fieldShape::entry};
  const formBoxes p = formLayout({1000, 780}, password, {.Body = 0, .Warning = 194});
  EXPECT_EQ(p.Back, (box{24, 719, 205, 45}));
  EXPECT_EQ(p.Warning, (box{42, 132, 916, 214}));
  EXPECT_EQ(p.Fields, (std::vector<box>{{44, 365, 912, 55}, {244, 430, 714, 36}, {244, 476, 714, 36}}));
  EXPECT_EQ(p.Labels, (std::vector<box>{{}, {42, 430, 190, 38}, {42, 476, 190, 38}}));
  EXPECT_EQ(p.ShowPassword, (box{44, 522, 912, 32}));
  EXPECT_EQ(p.Actions, (std::vector<box>{{42, 648, 916, 48}}));

  // The source selection: list below the body, a choice below the list.
  formShape sources;
  sources.Actions = 3;
  sources.Sources = true;
  sources.TextBox = true;
  sources.Fields = {fieldShape::choice};
  const formBoxes s = formLayout({1000, 720}, sources, {.Body = 40});
  EXPECT_EQ(s.Body.Height, 54);
  EXPECT_EQ(s.TextBox, (box{42, 150, 916, 120}));
  EXPECT_EQ(s.Fields, (std::vector<box>{{244, 288, 714, 240}}));

  // A summary: the text in a box that fills the window above the buttons.
  formShape summary;
  summary.Actions = 2;
  summary.TextBox = true;
  const formBoxes m = formLayout({1100, 800}, summary, {.Body = 500});
  EXPECT_EQ(m.TextBox, (box{42, 100, 1016, 550}));
  EXPECT_TRUE(m.Fields.empty());
}

}  // namespace
}  // namespace custodex::window_layout
