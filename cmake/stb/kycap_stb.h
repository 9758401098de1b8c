// stb's image reader as the project uses it: PNG only, from memory only. Include this, never
// stb's header itself, so that every user sees the configuration the one implementation was
// built with (kycap_stb.cpp).
#ifndef KYCAP_STB_H
#define KYCAP_STB_H

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#include <stb_image.h>

#endif
