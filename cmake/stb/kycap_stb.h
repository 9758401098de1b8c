// stb as the project uses it: PNG only, from memory only. Include this, never stb's headers
// themselves, so that every user sees the configuration the one implementation was built with
// (kycap_stb.cpp).
#ifndef KYCAP_STB_H
#define KYCAP_STB_H

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>

// stb_image_write's deflate, which its header leaves undeclared; its buffer goes back with
// free(), as kycap_stb.cpp keeps stb's default allocator.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

#endif
