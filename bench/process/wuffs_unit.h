// The Wuffs decoder behind a plain function, so that its single-file source compiles alone.
#pragma once

#include <cstddef>
#include <cstdint>

/// Decodes a PNG into top-down RGB rows composited over grey level `background`; the rows
/// are the decoder's own allocation (release with free), nullptr on failure.
uint8_t* WuffsDecodeRgb(const uint8_t* data, size_t size, uint8_t background, uint32_t& width, uint32_t& height);
