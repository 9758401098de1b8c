// kycap correct: the plugin's image correction applied to a raw frame file, offline.
#include <memory>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/png.h"
#include "host/common/raw_input.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/frame_file.h"
#include "host/kycap/options.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"
#include "os/os.h"

namespace kycap::tool {

int runCorrect(const CorrectOptions& options, std::ostream& out) {
    using namespace kycap::imaging;
    const std::string& rawPath = options.rawPath;
    const std::string& pngPath = options.pngPath;
    if (os::sameFile(rawPath, pngPath))
        fail(pngPath + " is the input file " + rawPath +
             "; writing the PNG there would destroy the frame: name another file");
    RawFrameFile raw = readRawFrame(rawPath, options.frameAtEnd, options.takeAsRaw);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kCorrectedBytes));
    // On the heap: a corrector may be larger than a thread's stack.
    const auto corrector = std::make_unique<FrameCorrector>();
    corrector->correct(raw.frame.data(), image.data());
    writeGreyPng(pngPath, image.data(), kCorrectedWidth, kCorrectedHeight, kCorrectedDpi);
    out << "corrected " << rawPath << " (" << raw.source << ") into " << pngPath << " ("
        << kCorrectedWidth << " x " << kCorrectedHeight << ", " << kCorrectedDpi << " dpi)\n";
    return kExitOk;
}

namespace {

CorrectOptions parseCorrect(const std::vector<std::string>& args, ReaderChoice) {
    CorrectOptions options;
    std::vector<std::string> files;
    OptionWalker walker(args, "correct");
    while (walker.next()) {
        if (walker.name() == kFrameAtEndOption) {
            walker.noValue();
            options.frameAtEnd = true;
        } else if (walker.name() == kTakeAsRawOption) {
            walker.noValue();
            options.takeAsRaw = true;
        } else if (walker.isOption()) {
            walker.unknown();
        } else {
            files.push_back(walker.name());
        }
    }
    if (files.size() != 2)
        usageError("correct wants two arguments: the raw frame file and the PNG to write");
    for (const std::string& file : files)
        if (file.empty() || file[0] == '-')
            usageError("correct wants file names, not '" + file + "'");
    options.rawPath = files[0];
    options.pngPath = files[1];
    return options;
}

int runCorrectCommand(const CorrectOptions& options, const std::string&, std::ostream& out) {
    return runCorrect(options, out);
}

} // namespace

extern const CommandEntry kCorrectCommand =
    commandEntry<CorrectOptions, parseCorrect, runCorrectCommand>(
        "correct",
        "  correct   correct a raw frame file into a 355 x 390 PNG, as the plugin does\n",
        "usage: kycap correct [--frame-at-end] [--raw] RAW OUT.png\n"
        "\n"
        "Applies the plugin's image correction to the frame in RAW and writes the 355 x 390\n"
        "image at 500 dpi to OUT.png. RAW may be:\n"
        "  - a grey 8-bit PNG of 384 x 289, as capture --save-raw writes;\n"
        "  - a grey 8-bit PNG of 384 x 290, the sensor's full height: its last 289 rows;\n"
        "  - a raw file of 384 x 289 grey bytes row by row (110976 bytes);\n"
        "  - a raw file of 384 x 290 (111360 bytes), the sensor's leading row and then the\n"
        "    frame: its last 289 rows.\n"
        "A file that is something else, such as a JPEG or BMP image or a program, is refused\n"
        "and named.\n"
        "\n"
        "  --frame-at-end  RAW is a longer raw file whose last 110976 bytes are the frame,\n"
        "                  such as a reader's acquisition dump (up to 16 MiB)\n"
        "  --raw           RAW is raw bytes, whatever its first bytes look like: a frame\n"
        "                  that starts the way an image or a program does\n"
        "\n"
        "OUT.png is replaced only once it is complete; it may not be RAW itself.\n");

} // namespace kycap::tool
