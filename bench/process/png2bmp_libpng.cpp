// PNG to 24-bit BMP with libpng: every format expanded to 8-bit RGB(A), then composited.
#include <png.h>

#include <cstring>

#include "peer_bmp.h"

namespace {

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

void ReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // Since at never passes the buffer's size, this subtraction cannot wrap, whereas at + n could.
  // png_error does not return: it jumps to the setjmp in main, so the copy below is skipped and
  // the program exits with 1.
  if (r->bytes->size() - r->at < n) png_error(png, "truncated");
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::vector<uint8_t> bytes = peer::ReadFile(argv[1]);
  Reader reader{&bytes, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> pixels;
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_read_fn(png, &reader, ReadBytes);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  // Must follow the transforms above, so that the channel count read below describes the converted
  // rows: a palette image with a transparency chunk gives 4, one without gives 3.
  png_read_update_info(png, info);
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  pixels.resize(size_t(width) * height * channels);
  std::vector<png_bytep> rows(height);
  // Rows are packed without padding, because WriteBmp steps by width * channels.
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + size_t(y) * width * channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return peer::WriteBmp(argv[2], pixels.data(), width, height, channels) ? 0 : 1;
}
