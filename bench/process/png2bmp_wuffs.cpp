// PNG to 24-bit BMP with Wuffs: decoded straight into RGB, composited over the background by the decoder.
#include <cstdlib>

#include "peer_bmp.h"
#include "wuffs_unit.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::vector<uint8_t> bytes = peer::ReadFile(argv[1]);
  uint32_t width = 0, height = 0;
  uint8_t* rgb = WuffsDecodeRgb(bytes.data(), bytes.size(), peer::kBackground, width, height);
  if (!rgb) return 1;
  const bool ok = peer::WriteBmp(argv[2], rgb, width, height, 3);
  std::free(rgb);
  return ok ? 0 : 1;
}
