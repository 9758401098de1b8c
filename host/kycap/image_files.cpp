/*
 * Builds and parses numbered image names, and saves an image, with its raw frame if there is one,
 * under the first number free for both. saveNumberedImage takes each name from numberedFile and
 * lets writeNewFile claim it, moving to the next number when the claim is refused, so there is no
 * gap between checking a name and taking it. fileNumber reads the number back out of such a name.
 */
#include "host/kycap/image_files.h"

#include <algorithm>
#include <filesystem>

#include "host/common/error.h"
#include "host/common/files.h"

namespace kycap::tool {

std::string numberedFile(const std::string& prefix, int number, int last) {
    // The larger of the two sets the width: 7 with last 1200 gives "0007". Counting number as well
    // keeps the subtraction below from wrapping when a series runs past last.
    const std::size_t digits =
        std::max<std::size_t>(3, std::to_string(std::max(number, last)).size());
    std::string text = std::to_string(number);
    text.insert(0, digits - text.size(), '0');
    return prefix + text + ".png";
}

int fileNumber(const std::string& name) {
    for (const char* prefix : {"image-", "raw-"}) {
        const std::string p = prefix;
        if (name.size() <= p.size() + 4 || name.compare(0, p.size(), p) != 0 ||
            name.compare(name.size() - 4, 4, ".png") != 0)
            continue;
        const std::string digits = name.substr(p.size(), name.size() - p.size() - 4);
        // Nine digits at most fit an int, so stoi cannot overflow.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoi(digits);
    }
    return 0;
}

SavedImage saveNumberedImage(const std::string& folder, int number, int last,
                             const std::vector<std::uint8_t>& imagePng,
                             const std::vector<std::uint8_t>* rawPng) {
    SavedImage saved;
    // Every continue passes through both increments: starting at 3 with 3 and 4 taken, the pair is
    // saved as 5 with skipped at 2.
    for (saved.number = number;; ++saved.number, ++saved.skipped) {
        if (saved.number > kMaxImageNumber)
            fail(folder + " holds images numbered up to " + std::to_string(kMaxImageNumber) +
                 "; choose another folder with --out");
        saved.imagePath = joinPath(folder, numberedFile("image-", saved.number, last));
        if (!writeNewFile(saved.imagePath, imagePng))
            continue;
        if (!rawPng)
            return saved;
        saved.rawPath = joinPath(folder, numberedFile("raw-", saved.number, last));
        if (writeNewFile(saved.rawPath, *rawPng))
            return saved;
        // A raw frame of this number is there already: the pair moves on to the next one.
        std::error_code ignored;
        // The image just written goes, so that it is not left paired with another capture's raw
        // frame; a failed removal does not stop the search.
        std::filesystem::remove(std::filesystem::u8path(saved.imagePath), ignored);
    }
}

} // namespace kycap::tool
