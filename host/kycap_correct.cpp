// kycap correct: the plugin's image correction applied to a raw frame file, offline.
#include <memory>

#include "host/kycap_commands.h"
#include "host/kycap_error.h"
#include "host/kycap_files.h"
#include "host/kycap_png.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"

namespace kycap::tool {

int runCorrect(const std::string& rawPath, const std::string& pngPath, std::ostream& out) {
    using namespace kycap::imaging;
    std::vector<std::uint8_t> frame = readFile(rawPath);
    if (frame.size() != static_cast<std::size_t>(kRawBytes))
        fail(rawPath + " holds " + std::to_string(frame.size()) + " bytes; a raw frame is " +
             std::to_string(kRawWidth) + " x " + std::to_string(kRawHeight) + " grey bytes, " +
             std::to_string(kRawBytes) + " bytes exactly");
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kCorrectedBytes));
    // On the heap: a corrector may be larger than a thread's stack.
    const auto corrector = std::make_unique<FrameCorrector>();
    corrector->correct(frame.data(), image.data());
    writeGreyPng(pngPath, image.data(), kCorrectedWidth, kCorrectedHeight, kCorrectedDpi);
    out << "corrected " << rawPath << " (" << kRawWidth << " x " << kRawHeight << ") into "
        << pngPath << " (" << kCorrectedWidth << " x " << kCorrectedHeight << ", " << kCorrectedDpi
        << " dpi)\n";
    return kExitOk;
}

} // namespace kycap::tool
