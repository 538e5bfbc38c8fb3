/*
 * Converts lengths between scale modes by way of twips: TwipsPerUnit gives each unit's size, and
 * ConvertScale multiplies by one and divides by the other. Only pixels and characters differ
 * between the axes.
 */
#include "qor/platform/raster/ScaleMode.h"

#include <cmath>

#include "qor/core/runtime/ErrorInfo.h"
#include "qor/platform/raster/Screen.h"

namespace qor::platform {

bool ValidScaleMode(int mode) { return mode >= kScaleTwips && mode <= kScaleHimetric; }

double TwipsPerUnit(int mode, bool vertical) {
  const raster::ScreenSettings& s = raster::Screen();
  switch (mode) {
    case kScaleTwips:
      return 1.0;
    case kScalePoints:
      return 20.0;
    case kScalePixels:
      return vertical ? s.twips_per_pixel_y : s.twips_per_pixel_x;
    case kScaleCharacters:
      return vertical ? 240.0 : 120.0;
    case kScaleInches:
      return 1440.0;
    case kScaleMillimeters:
      return 1440.0 / 25.4;
    case kScaleCentimeters:
      return 1440.0 / 2.54;
    case kScaleHimetric:
      return 1440.0 / 2540.0;
    default:
      Raise(err::kInvalidPropertyValue);
  }
}

double ConvertScale(double value, int from, int to, bool vertical) {
  return value * TwipsPerUnit(from, vertical) / TwipsPerUnit(to, vertical);
}

int32_t PixelsToHimetric(int32_t pixels, bool vertical) {
  // At 15 twips per pixel, 100 pixels are 1500 twips, or 2645.83 HIMETRIC, rounded to 2646;
  // HimetricToPixels turns that into 100.006 and so back into 100.
  return static_cast<int32_t>(std::lround(ConvertScale(pixels, kScalePixels, kScaleHimetric, vertical)));
}

int32_t HimetricToPixels(int32_t himetric, bool vertical) {
  return static_cast<int32_t>(std::lround(ConvertScale(himetric, kScaleHimetric, kScalePixels, vertical)));
}

}  // namespace qor::platform
