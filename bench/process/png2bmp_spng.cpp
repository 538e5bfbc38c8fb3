// PNG to 24-bit BMP with libspng: RGBA8 when the image has alpha or a transparency key, RGB8 otherwise.
#include <spng.h>

#include "peer_bmp.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::vector<uint8_t> bytes = peer::ReadFile(argv[1]);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx, &ihdr) != 0) return 1;
  spng_trns trns{};
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || spng_get_trns(ctx, &trns) == 0;
  const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t size = 0;
  if (spng_decoded_image_size(ctx, fmt, &size) != 0) return 1;
  std::vector<uint8_t> pixels(size);
  if (spng_decode_image(ctx, pixels.data(), size, fmt, SPNG_DECODE_TRNS) != 0) return 1;
  spng_ctx_free(ctx);
  return peer::WriteBmp(argv[2], pixels.data(), ihdr.width, ihdr.height, alpha ? 4 : 3) ? 0 : 1;
}
