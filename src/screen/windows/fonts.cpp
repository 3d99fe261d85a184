// The fonts of the window: Liberation Sans in seven roles, scaled for the DPI.
#include "screen/window_layout.hpp"
#include "screen/windows/screen_state.hpp"

namespace custodex::screen_windows {
namespace {

struct fontSpec {
  int size;
  int weight;
};

// In the order of fontRole.
constexpr std::array<fontSpec, kFontRoles> kFontSpecs{{
    {58, 600},  // hero
    {29, 600},  // heading
    {18, 400},  // body
    {21, 600},  // card
    {16, 600},  // button
    {14, 400},  // small
    {16, 400},  // edit
}};

}  // namespace

fontSet& fontSet::operator=(fontSet&& other) noexcept {
  if (this != &other) {
    release();
    fonts_ = other.fonts_;
    other.fonts_ = {};
  }
  return *this;
}

void fontSet::release() {
  for (auto font = fonts_.rbegin(); font != fonts_.rend(); ++font) {
    if (*font != nullptr) DeleteObject(*font);
    *font = nullptr;
  }
}

Result<fontSet> fontSet::create(int dpi) {
  fontSet set;
  for (std::size_t i = 0; i < kFontRoles; ++i) {
    // A negative height asks for the character height rather than the cell height.
    const int height = -window_layout::toDevice(kFontSpecs[i].size, dpi);
    set.fonts_[i] =
        CreateFontW(height, 0, 0, 0, kFontSpecs[i].weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Liberation Sans");
    if (set.fonts_[i] == nullptr) return Error("Nepodarilo sa pripraviť písmo");
  }
  return set;
}

int winScreen::scaled(int logical) const { return window_layout::toDevice(logical, dpi); }

winButton* winScreen::findButton(int id) {
  for (winButton& button : buttons)
    if (button.id == id) return &button;
  return nullptr;
}

}  // namespace custodex::screen_windows
