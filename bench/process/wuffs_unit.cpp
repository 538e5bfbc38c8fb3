/*
 * Compiles the Wuffs implementation into this unit, limited to the modules listed, and wraps its
 * image decoder: the callbacks fix the pixel layout, the decoder blends over the background, and
 * the caller receives the pixel memory. The defines must precede the include, which reads them.
 */
#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__ADLER32
#define WUFFS_CONFIG__MODULE__AUX__BASE
#define WUFFS_CONFIG__MODULE__AUX__IMAGE
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__CRC32
#define WUFFS_CONFIG__MODULE__DEFLATE
#define WUFFS_CONFIG__MODULE__PNG
#define WUFFS_CONFIG__MODULE__ZLIB
#include "wuffs-v0.4.c"

#include "wuffs_unit.h"

namespace {

struct RgbCallbacks : wuffs_aux::DecodeImageCallbacks {
  wuffs_base__pixel_format SelectPixfmt(const wuffs_base__image_config&) override {
    return wuffs_base__make_pixel_format(WUFFS_BASE__PIXEL_FORMAT__RGB);
  }
};

}  // namespace

uint8_t* WuffsDecodeRgb(const uint8_t* data, size_t size, uint8_t background, uint32_t& width, uint32_t& height) {
  RgbCallbacks callbacks;
  wuffs_aux::sync_io::MemoryInput input(data, size);
  // Opaque alpha above the grey repeated in each colour byte: 0xF0 gives 0xFFF0F0F0.
  const uint32_t argb = 0xFF000000u | background * 0x010101u;
  wuffs_aux::DecodeImageResult result = wuffs_aux::DecodeImage(
      callbacks, input, wuffs_aux::DecodeImageArgQuirks::DefaultValue(), wuffs_aux::DecodeImageArgFlags::DefaultValue(),
      wuffs_aux::DecodeImageArgPixelBlend(WUFFS_BASE__PIXEL_BLEND__SRC_OVER),
      wuffs_aux::DecodeImageArgBackgroundColor(argb));
  if (!result.error_message.empty()) return nullptr;
  width = result.pixbuf.pixcfg.width();
  height = result.pixbuf.pixcfg.height();
  // release() gives up ownership, so the pixels outlive result and the caller must free them.
  return static_cast<uint8_t*>(result.pixbuf_mem_owner.release());
}
