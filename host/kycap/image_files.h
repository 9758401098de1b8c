// The numbered image files of a capture: image-NNN.png, and raw-NNN.png beside it with
// --save-raw. Several captures may write into one folder at once; each file name is claimed
// as the file is written, so that none replaces another's.
#ifndef KYCAP_TOOL_IMAGE_FILES_H
#define KYCAP_TOOL_IMAGE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kycap::tool {

// Image numbers stay below this, so that names sort and numbers fit an int with room.
constexpr int kMaxImageNumber = 999999999;

// "image-007.png": at least three digits, and as many as last has, so that a series sorts.
std::string numberedFile(const std::string& prefix, int number, int last);

// The number in "image-NNN.png" or "raw-NNN.png", or 0 for any other name.
int fileNumber(const std::string& name);

struct SavedImage {
    int number = 0;
    int skipped = 0; // numbers found taken on the way, by another capture into the folder
    std::string imagePath;
    std::string rawPath; // "" without a raw frame
};

// Writes the image (and the raw frame, when given) under the first number from number on
// whose names are free, never replacing a file. Throws ToolError when it cannot write, or
// when the numbers run out.
SavedImage saveNumberedImage(const std::string& folder, int number, int last,
                             const std::vector<std::uint8_t>& imagePng,
                             const std::vector<std::uint8_t>* rawPng);

} // namespace kycap::tool

#endif
