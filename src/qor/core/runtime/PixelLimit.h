// The largest picture, in pixels, that a loader decodes or a bitmap is created at: a guard
// against sizes read from files, so a few bytes cannot ask for gigabytes.
//
// The default is 178,956,970 pixels (a 24-bit bitmap of just under 512 MiB). The environment
// variable QOR_MAX_PIXELS, a positive whole number, replaces it; it is read once, at the first
// use. SetMaxPixels replaces both from then on.
#pragma once

#include <cstdint>

namespace qor {

inline constexpr uint64_t kDefaultMaxPixels = 178956970;

uint64_t MaxPixels();
/// Sets the limit; 0 restores the default.
void SetMaxPixels(uint64_t pixels);

/// The largest picture file read whole: 8 bytes for every pixel of the limit (a 16-bit RGBA
/// PNG stored uncompressed) plus 16 MiB of headers, tables and metadata. A larger file holds
/// no picture the loaders would decode, and is refused before its bytes are read.
uint64_t MaxPictureFileBytes();

/// True for a positive width and height whose product is within the limit.
bool WithinPixelLimit(int64_t width, int64_t height);

/// The limit from the environment's text: a positive whole number, or the default for
/// anything else (no text, signs, other characters, 0, overflow).
uint64_t ParseMaxPixels(const char* text);

}  // namespace qor
