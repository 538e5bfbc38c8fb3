// The virtual screen and the system colours.
#pragma once

#include <cstdint>

namespace qor::raster {

struct ScreenSettings {
  int32_t width = 1920;   // pixels
  int32_t height = 1080;  // pixels
  int32_t bpp = 24;
  int32_t twips_per_pixel_x = 15;
  int32_t twips_per_pixel_y = 15;
};

/// This thread's screen (the defaults above until SetScreen).
const ScreenSettings& Screen();
/// Replaces this thread's screen settings; the desktop surface takes the new size on its next use.
void SetScreen(const ScreenSettings& settings);

/// The colour 0x00BBGGRR of a system colour index (button face is 15); 0 for an unknown index.
uint32_t SystemColour(int index);
/// A colour value with the top bit set names a system colour by its low byte; others pass as 0x00BBGGRR.
uint32_t ResolveColor(uint32_t value);

}  // namespace qor::raster
