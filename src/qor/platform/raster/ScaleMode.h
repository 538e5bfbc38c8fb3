// Scale modes of forms and controls, and conversions between them.
#pragma once

#include <cstdint>

namespace qor::platform {

/// Scale mode codes as the applications use them.
enum ScaleModeCode : int16_t {
  kScaleTwips = 1,
  kScalePoints = 2,
  kScalePixels = 3,
  kScaleCharacters = 4,
  kScaleInches = 5,
  kScaleMillimeters = 6,
  kScaleCentimeters = 7,
  kScaleHimetric = 8,
};

/// True for the codes 1 to 8.
bool ValidScaleMode(int mode);

/// Twips in one unit of `mode` along an axis (pixels follow the virtual screen). Raises 380
/// for a code that is not a scale mode.
double TwipsPerUnit(int mode, bool vertical);

/// A length in `from` units expressed in `to` units.
double ConvertScale(double value, int from, int to, bool vertical);

/// Picture sizes: pixels to HIMETRIC and back, rounded to whole units.
int32_t PixelsToHimetric(int32_t pixels, bool vertical);
int32_t HimetricToPixels(int32_t himetric, bool vertical);

}  // namespace qor::platform
