#include "qor/platform/raster/Screen.h"

#include <array>
#include <cstddef>

namespace qor::raster {

namespace {
thread_local ScreenSettings t_screen;

// The standard colour scheme of the desktop, indexed by system colour number.
constexpr std::array<uint32_t, 31> kSystemColours = {
    0x00C8D0D4,  // 0 scroll bar
    0x00A56E3A,  // 1 desktop
    0x00D1B499,  // 2 active caption
    0x00DBCDBF,  // 3 inactive caption
    0x00F0F0F0,  // 4 menu
    0x00FFFFFF,  // 5 window
    0x00646464,  // 6 window frame
    0x00000000,  // 7 menu text
    0x00000000,  // 8 window text
    0x00000000,  // 9 caption text
    0x00B4B4B4,  // 10 active border
    0x00FCF7F4,  // 11 inactive border
    0x00ABABAB,  // 12 application workspace
    0x00D77800,  // 13 highlight
    0x00FFFFFF,  // 14 highlight text
    0x00F0F0F0,  // 15 button face
    0x00A0A0A0,  // 16 button shadow
    0x006D6D6D,  // 17 grey text
    0x00000000,  // 18 button text
    0x00000000,  // 19 inactive caption text
    0x00FFFFFF,  // 20 button highlight
    0x00696969,  // 21 3D dark shadow
    0x00E3E3E3,  // 22 3D light
    0x00000000,  // 23 tooltip text
    0x00E1FFFF,  // 24 tooltip background
    0x00000000,  // 25 (unused)
    0x00CC6600,  // 26 hot light
    0x00EAD1B9,  // 27 active caption gradient
    0x00F2E4D7,  // 28 inactive caption gradient
    0x00D77800,  // 29 menu highlight
    0x00F0F0F0,  // 30 menu bar
};
}  // namespace

const ScreenSettings& Screen() { return t_screen; }
void SetScreen(const ScreenSettings& settings) { t_screen = settings; }

uint32_t SystemColour(int index) {
  if (index < 0 || index >= static_cast<int>(kSystemColours.size())) return 0;
  return kSystemColours[static_cast<size_t>(index)];
}

uint32_t ResolveColor(uint32_t value) {
  if (value & 0x80000000u) return SystemColour(static_cast<int>(value & 0xFF));
  return value & 0x00FFFFFFu;
}

}  // namespace qor::raster
