// The PNG coder kycap uses: Debian's stb headers (stb_image_write for writing, stb_image for
// reading back), built once in stb.cpp, PNG only and from memory only.
#ifndef KYCAP_TOOL_STB_H
#define KYCAP_TOOL_STB_H

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_WRITE_NO_STDIO
#include <stb_image.h>
#include <stb_image_write.h>

#endif
