// Built with core's include root: a platform header must be out of reach.
#include "qor/core/value/Text.h"
#include "qor/platform/raster/Bitmap.h"

int main() { return 0; }
