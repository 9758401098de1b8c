// kycap-sheet: the demo's contact sheet. Each column is one capture, its raw frame above the
// corrected image the plugin delivered and the image's quality figure and hints below it, with
// labels, on a grey ground so that the white borders of the corrected images show.
//
//   kycap-sheet [--half] OUT.png RAW1.png IMAGE1.png [RAW2.png IMAGE2.png ...]
#include <stb_easy_font.h>

#include <algorithm>
#include <iostream>

#include "host/common/error.h"
#include "host/common/png.h"
#include "host/quality/verdict.h"

namespace {

using kycap::tool::GreyImage;

constexpr int kMargin = 16;
constexpr int kLabelHeight = 22;
constexpr int kLabelScale = 2;
constexpr int kSmallScale = 1; // the hints, which may be long
constexpr int kSmallHeight = kLabelHeight;
constexpr std::uint8_t kGround = 96;
constexpr std::uint8_t kInk = 255;

// Copies row by row without clipping, so the caller must place the image wholly inside the sheet;
// compose sizes the sheet from the largest images for this.
void blit(GreyImage& sheet, const GreyImage& image, int left, int top) {
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&image.pixels[static_cast<std::size_t>(y) * image.width], image.width,
                    &sheet.pixels[static_cast<std::size_t>(top + y) * sheet.width + left]);
}

// stb_easy_font gives axis-aligned quads; filling each one draws the text.
void label(GreyImage& sheet, const std::string& text, int left, int top, int scale = kLabelScale) {
    // The layout stb_easy_font writes: 16 bytes per vertex, four vertices per quad.
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    // Room for 2000 quads; the size passed below makes stb_easy_font stop there instead of writing
    // past the end. Being static, the buffer is shared by all calls, so labels must be drawn from
    // one thread at a time.
    static Vertex vertices[4 * 2000];
    // stb_easy_font_print takes a non-const char pointer, hence the copy.
    std::string writable = text;
    const int quads =
        stb_easy_font_print(0, 0, writable.data(), nullptr, vertices, sizeof vertices);
    for (int q = 0; q < quads; ++q) {
        const Vertex* v = &vertices[q * 4];
        // Corners 0 and 2 of a quad are opposite, top left and bottom right, so they alone give
        // the rectangle. The scale applies to the font's units only; left and top are already
        // sheet pixels.
        const int x0 = left + static_cast<int>(v[0].x) * scale;
        const int y0 = top + static_cast<int>(v[0].y) * scale;
        const int x1 = left + static_cast<int>(v[2].x) * scale;
        const int y1 = top + static_cast<int>(v[2].y) * scale;
        // Clipped to the sheet: text too long for it is cut off at the edge.
        for (int y = std::max(0, y0); y < std::min(sheet.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(sheet.width, x1); ++x)
                sheet.pixels[static_cast<std::size_t>(y) * sheet.width + x] = kInk;
    }
}

// Averages each 2 x 2 square into one pixel. An odd last column or row is dropped: 355 x 390
// becomes 177 x 195.
GreyImage halve(const GreyImage& image) {
    GreyImage half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.pixels.resize(static_cast<std::size_t>(half.width) * half.height);
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(2 * y) * image.width + 2 * x;
            const int sum = image.pixels[at] + image.pixels[at + 1] +
                            image.pixels[at + image.width] + image.pixels[at + image.width + 1];
            // Adding 2 rounds to the nearest grey, halves upwards: a sum of 402 gives 101. Four
            // white pixels give 1022 / 4 = 255, which still fits a byte.
            half.pixels[static_cast<std::size_t>(y) * half.width + x] =
                static_cast<std::uint8_t>((sum + 2) / 4);
        }
    return half;
}

// Pairs raws[i] with images[i], so images must be at least as long as raws. The first pass finds
// the largest sizes, which fix the grid; the second draws each column into it.
GreyImage compose(const std::vector<GreyImage>& raws, const std::vector<GreyImage>& images) {
    int columnWidth = 0, rawHeight = 0, imageHeight = 0;
    for (std::size_t i = 0; i < raws.size(); ++i) {
        columnWidth = std::max({columnWidth, raws[i].width, images[i].width});
        rawHeight = std::max(rawHeight, raws[i].height);
        imageHeight = std::max(imageHeight, images[i].height);
    }
    GreyImage sheet;
    const int columns = static_cast<int>(raws.size());
    // One margin before the first column and one after each: two columns of 355 give 16 + 2 * 371
    // = 758.
    sheet.width = kMargin + columns * (columnWidth + kMargin);
    // Must cover all that is drawn below: the hints' line ends 128 pixels down plus both image
    // heights, and this comes to 152 plus both.
    sheet.height = kMargin + 2 * (kLabelHeight + kMargin) + rawHeight + imageHeight + kLabelHeight +
                   kSmallHeight + kMargin;
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, kGround);
    const int rawTop = kMargin + kLabelHeight;
    // Measured from the tallest raw frame, so that the corrected images line up across the
    // columns.
    const int imageTop = rawTop + rawHeight + kMargin + kLabelHeight;
    for (int c = 0; c < columns; ++c) {
        const int left = kMargin + c * (columnWidth + kMargin);
        const GreyImage& raw = raws[static_cast<std::size_t>(c)];
        const GreyImage& image = images[static_cast<std::size_t>(c)];
        label(sheet, "raw " + std::to_string(raw.width) + " x " + std::to_string(raw.height), left,
              rawTop - kLabelHeight);
        blit(sheet, raw, left, rawTop);
        label(sheet,
              "corrected " + std::to_string(image.width) + " x " + std::to_string(image.height),
              left, imageTop - kLabelHeight);
        blit(sheet, image, left, imageTop);
        // Only the plugin's images have a figure; anything else passed in gets none.
        if (image.width == kycap::quality::kImageWidth &&
            image.height == kycap::quality::kImageHeight) {
            const kycap::quality::Verdict verdict = kycap::quality::judgeImage(image.pixels.data());
            const int qualityTop = imageTop + image.height + kMargin / 2;
            label(sheet, "quality " + std::to_string(verdict.quality), left, qualityTop);
            // stb_easy_font's letters are about 6 units wide; long hints go small to fit.
            const std::string hints = verdict.hints();
            // In a column 355 wide, 29 characters need 348 pixels and stay large; 30 need 360 and
            // go small.
            const bool fits = static_cast<int>(hints.size()) * 6 * kLabelScale <= columnWidth;
            label(sheet, hints, left, qualityTop + kLabelHeight, fits ? kLabelScale : kSmallScale);
        }
    }
    return sheet;
}

int run(std::vector<std::string> args) {
    bool half = false;
    if (!args.empty() && args[0] == "--half") {
        half = true;
        // Without the flag, args[0] is the output path and the pairs start at 1, as the rest of
        // the function expects.
        args.erase(args.begin());
    }
    // One output and at least one pair: the count must be odd and no less than 3.
    if (args.size() < 3 || args.size() % 2 == 0)
        throw kycap::tool::ToolError(kycap::tool::kExitUsage,
                                     "usage: kycap-sheet [--half] OUT.png RAW.png IMAGE.png ...");
    std::vector<GreyImage> raws, images;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        raws.push_back(kycap::tool::readGreyPng(args[i]));
        images.push_back(kycap::tool::readGreyPng(args[i + 1]));
    }
    GreyImage sheet = compose(raws, images);
    // Halved only after composing, so the labels shrink too and the quality is judged on the
    // full-size images.
    if (half)
        sheet = halve(sheet);
    kycap::tool::writeGreyPng(args[0], sheet.pixels.data(), sheet.width, sheet.height, 0);
    std::cout << args[0] << " (" << sheet.width << " x " << sheet.height << ")\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const kycap::tool::ToolError& error) {
        std::cerr << "kycap-sheet: " << error.what() << std::endl;
        // A ToolError brings its own exit code, such as the one for bad usage; other standard
        // exceptions end in 1.
        return error.exitCode();
    } catch (const std::exception& error) {
        std::cerr << "kycap-sheet: " << error.what() << std::endl;
        return 1;
    }
}
