// The one translation unit that holds stb's image writer.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "kycap_stb_write.h"
