// png_to_jpeg IN OUT [QUALITY]: any picture file the library reads (PNG, BMP, GIF, JPEG, ICO)
// to a JPEG file, through the public picture calls and nothing else.
#include <cstdio>
#include <cstdlib>

#include "qor/imaging/io/Pictures.h"
#include "qor/library/Startup.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: png_to_jpeg IN OUT [QUALITY]\n");
    return 2;
  }
  qor::StartLibrary();  // the shared library has started already; a static link needs it
  try {
    auto image = qor::LoadImage(qor::FromUtf8(argv[1]));
    qor::SaveJpeg(*image, qor::FromUtf8(argv[2]), {.quality = argc > 3 ? std::atoi(argv[3]) : 85});
  } catch (const qor::ErrorInfo& e) {
    std::fprintf(stderr, "png_to_jpeg: %s\n", e.what());  // "53: No se encontró el archivo: in.png"
    return 1;
  }
  return 0;
}
