// The one translation unit that holds stb's PNG reader (its headers come in as system
// headers, so the warnings are stb's business).
#define STB_IMAGE_IMPLEMENTATION
#include "kycap_stb.h"
