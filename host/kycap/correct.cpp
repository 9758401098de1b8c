// kycap correct: the plugin's image correction applied to a raw frame file, offline.
#include <memory>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/os.h"
#include "host/common/png.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/frame_file.h"
#include "host/kycap/options.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"

namespace kycap::tool {

// Reads and corrects the whole frame before it opens the output, so an unreadable RAW leaves an
// existing PNG as it was.
int runCorrect(const std::string& rawPath, const std::string& pngPath, std::ostream& out) {
    using namespace kycap::imaging;
    // Compares the files and not the spelling of the paths, and has to come before anything is
    // written.
    if (os::sameFile(rawPath, pngPath))
        fail(pngPath + " is the input file " + rawPath +
             "; writing the PNG there would destroy the frame: name another file");
    RawFrameFile raw = readRawFrame(rawPath);
    // The corrector writes into this buffer through a bare pointer, so it must have its full size
    // beforehand.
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

// args[0] is the command's name, so two file names make three arguments. The reader choice plays
// no part here.
CorrectOptions parseCorrect(const std::vector<std::string>& args, ReaderChoice) {
    if (args.size() != 3)
        usageError("correct wants two arguments: the raw frame file and the PNG to write");
    // A leading '-' is refused, so that a mistyped option does not become the name of a file. Help
    // requests never get here, as parseCommandLine answers them first.
    for (std::size_t i = 1; i < 3; ++i)
        if (args[i].empty() || args[i][0] == '-')
            usageError("correct wants file names, not '" + args[i] + "'");
    return CorrectOptions{args[1], args[2]};
}

// Gives runCorrect the signature commandEntry asks for; the tool folder is dropped because no
// plugin or reader is loaded.
int runCorrectCommand(const CorrectOptions& options, const std::string&, std::ostream& out) {
    return runCorrect(options.rawPath, options.pngPath, out);
}

} // namespace

extern const CommandEntry kCorrectCommand =
    commandEntry<CorrectOptions, parseCorrect, runCorrectCommand>(
        "correct",
        "  correct   correct a raw frame file into a 355 x 390 PNG, as the plugin does\n",
        "usage: kycap correct RAW OUT.png\n"
        "\n"
        "Applies the plugin's image correction to the frame in RAW and writes the 355 x 390\n"
        "image at 500 dpi to OUT.png. RAW may be:\n"
        "  - a grey 8-bit PNG of 384 x 289, as capture --save-raw writes;\n"
        "  - a grey 8-bit PNG of 384 x 290, the sensor's full height: its last 289 rows;\n"
        "  - a raw file of 384 x 289 grey bytes row by row (110976 bytes), or a longer raw\n"
        "    file up to 16 MiB (a 384 x 290 frame, a reader's acquisition dump): its last\n"
        "    110976 bytes.\n"
        "OUT.png is replaced only once it is complete; it may not be RAW itself.\n");

} // namespace kycap::tool
