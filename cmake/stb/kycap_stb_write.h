// stb's image writer, from memory only: the tests write colour PNG and BMP files with it, as
// other programs would, and the benchmarks set the tools' PNG writer beside it. The tools
// themselves write PNG with zlib (host/common/png.cpp).
#ifndef KYCAP_STB_WRITE_H
#define KYCAP_STB_WRITE_H

#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#endif
