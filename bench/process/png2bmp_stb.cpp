// PNG to 24-bit BMP with stb_image: four channels when the file has alpha, three otherwise.
#include <stb_image.h>

#include "peer_bmp.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::vector<uint8_t> bytes = peer::ReadFile(argv[1]);
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) return 1;
  const int channels = n == 2 || n == 4 ? 4 : 3;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, channels);
  if (!pixels) return 1;
  const bool ok = peer::WriteBmp(argv[2], pixels, uint32_t(w), uint32_t(h), channels);
  stbi_image_free(pixels);
  return ok ? 0 : 1;
}
