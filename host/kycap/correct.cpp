// kycap correct: the plugin's image correction applied to a raw frame file, offline.
#include <memory>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/os.h"
#include "host/common/png.h"
#include "host/kycap/commands.h"
#include "host/kycap/frame_file.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"

namespace kycap::tool {

int runCorrect(const std::string& rawPath, const std::string& pngPath, std::ostream& out) {
    using namespace kycap::imaging;
    if (os::sameFile(rawPath, pngPath))
        fail(pngPath + " is the input file " + rawPath +
             "; writing the PNG there would destroy the frame: name another file");
    RawFrameFile raw = readRawFrame(rawPath);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kCorrectedBytes));
    // On the heap: a corrector may be larger than a thread's stack.
    const auto corrector = std::make_unique<FrameCorrector>();
    corrector->correct(raw.frame.data(), image.data());
    writeGreyPng(pngPath, image.data(), kCorrectedWidth, kCorrectedHeight, kCorrectedDpi);
    out << "corrected " << rawPath << " (" << raw.source << ") into " << pngPath << " ("
        << kCorrectedWidth << " x " << kCorrectedHeight << ", " << kCorrectedDpi << " dpi)\n";
    return kExitOk;
}

} // namespace kycap::tool
