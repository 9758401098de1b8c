// kycap quality: the quality figure and the hints of image files, as capture prints them.
#include <memory>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/png.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/frame_file.h"
#include "host/kycap/options.h"
#include "host/quality/verdict.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"

namespace kycap::tool {

namespace {

using imaging::kCorrectedHeight;
using imaging::kCorrectedWidth;

// The corrected image in a file: a 355 x 390 grey PNG as capture saves it, or a raw frame in
// any form correct takes, corrected here as the plugin would.
std::vector<std::uint8_t> correctedImageIn(const std::string& path,
                                           std::unique_ptr<imaging::FrameCorrector>& corrector) {
    const std::vector<std::uint8_t> bytes = readFile(path, kMaxPngFileBytes);
    PngHeader header;
    if (readPngHeader(bytes, header) && header.width == kCorrectedWidth &&
        header.height == kCorrectedHeight) {
        GreyImage image;
        if (!decodeGreyPng(bytes, image) || image.width != kCorrectedWidth ||
            image.height != kCorrectedHeight)
            fail(path + " is a damaged 355 x 390 PNG (its image data cannot be decoded)");
        return std::move(image.pixels);
    }
    RawFrameFile raw = readRawFrame(path, false);
    if (!corrector) // on the heap: a corrector may be larger than a thread's stack
        corrector = std::make_unique<imaging::FrameCorrector>();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(imaging::kCorrectedBytes));
    corrector->correct(raw.frame.data(), image.data());
    return image;
}

QualityOptions parseQuality(const std::vector<std::string>& args, ReaderChoice) {
    QualityOptions options;
    OptionWalker walker(args, "quality");
    while (walker.next()) {
        if (walker.name() == "--min-quality")
            options.minQuality = parseCount(walker.name(), walker.value(), 0, 100);
        else if (walker.isOption())
            walker.unknown();
        else
            options.files.push_back(walker.name());
    }
    if (options.files.empty())
        usageError("quality wants one or more image files");
    return options;
}

int runQualityCommand(const QualityOptions& options, const std::string&, std::ostream& out) {
    return runQuality(options, out);
}

std::string filesText(int n) {
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

int runQuality(const QualityOptions& options, std::ostream& out) {
    std::unique_ptr<imaging::FrameCorrector> corrector;
    int below = 0, unread = 0;
    for (const std::string& path : options.files) {
        try {
            const std::vector<std::uint8_t> image = correctedImageIn(path, corrector);
            const quality::Verdict verdict = quality::judgeImage(image.data());
            out << path << ": " << quality::verdictText(verdict) << '\n';
            below += verdict.quality < options.minQuality ? 1 : 0;
        } catch (const ToolError& error) {
            // One file it cannot read does not hide the others' figures.
            out << path << ": not measured: " << error.what() << '\n';
            ++unread;
        }
    }
    const int files = static_cast<int>(options.files.size());
    if (below > 0 && unread > 0)
        fail(std::to_string(below) + " of " + filesText(files) + " below quality " +
             std::to_string(options.minQuality) + ", and " + std::to_string(unread) +
             " not measured");
    if (below > 0)
        fail(std::to_string(below) + " of " + filesText(files) + " below quality " +
             std::to_string(options.minQuality));
    if (unread > 0)
        fail(std::to_string(unread) + " of " + filesText(files) + " not measured");
    return kExitOk;
}

extern const CommandEntry kQualityCommand =
    commandEntry<QualityOptions, parseQuality, runQualityCommand>(
        "quality", "  quality   measure images: the quality figure and hints of each\n",
        "usage: kycap quality [--min-quality Q] FILE...\n"
        "\n"
        "Prints one line per file: 'FILE: quality N; hints: ...', the figure (0 to 100) and\n"
        "the hints that capture prints on each image's line. FILE may be a 355 x 390 image\n"
        "as capture saves it, or a raw frame in any form correct takes, which is corrected\n"
        "first as the plugin would. The figure is kycap's own (see docs/quality.md).\n"
        "\n"
        "  --min-quality Q  the figure each file must reach (0 to 100, default 0)\n"
        "\n"
        "Exits 0 when every file reaches Q; 1 when one does not or cannot be read, with a\n"
        "line on standard error that says how many.\n");

} // namespace kycap::tool
