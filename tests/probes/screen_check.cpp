// Checks a screenshot against what kycap-view saved at that moment (--save-last): the
// screen pixels where the window says it drew the image must be the image's grey values,
// each pixel repeated zoom x zoom times, exactly.
//
//   kycap-view-screen-check SCREENSHOT.png SAVED.png SAVED.png.txt
//
// Prints one line saying what matched or what did not; exit 0 when every pixel matched.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/png.h"
#include "kycap_stb.h"

namespace tool = kycap::tool;

namespace {

struct State {
    int images = -1, zoom = 0, x = 0, y = 0, width = 0, height = 0;
};

State readState(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        tool::fail("cannot read " + path);
    State state;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "images")
            words >> state.images;
        else if (key == "zoom")
            words >> state.zoom;
        else if (key == "screen")
            words >> state.x >> state.y >> state.width >> state.height;
    }
    return state;
}

struct RgbImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // r, g, b
};

RgbImage readRgbPng(const std::string& path) {
    const std::vector<std::uint8_t> bytes = tool::readFile(path, tool::kMaxPngFileBytes);
    int width = 0, height = 0, channels = 0;
    unsigned char* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                   &width, &height, &channels, 3);
    if (!decoded)
        tool::fail(path + " is not a PNG image (" + stbi_failure_reason() + ")");
    RgbImage image{width, height, {decoded, decoded + std::size_t{3} * width * height}};
    stbi_image_free(decoded);
    return image;
}

int check(const std::string& shotPath, const std::string& savedPath, const std::string& statePath) {
    const State state = readState(statePath);
    const tool::GreyImage saved = tool::readGreyPng(savedPath);
    const RgbImage shot = readRgbPng(shotPath);
    if (state.zoom < 1 || state.width != saved.width * state.zoom ||
        state.height != saved.height * state.zoom) {
        std::printf("the window reports an image area of %d x %d at zoom %d for a %d x %d image\n",
                    state.width, state.height, state.zoom, saved.width, saved.height);
        return 1;
    }
    if (state.x < 0 || state.y < 0 || state.x + state.width > shot.width ||
        state.y + state.height > shot.height) {
        std::printf("the image area %d x %d at %d,%d is not on the %d x %d screen\n", state.width,
                    state.height, state.x, state.y, shot.width, shot.height);
        return 1;
    }
    long wrong = 0;
    std::string first;
    for (int sy = 0; sy < state.height; ++sy) {
        for (int sx = 0; sx < state.width; ++sx) {
            const unsigned char want =
                saved.pixels[std::size_t(sy / state.zoom) * saved.width + sx / state.zoom];
            const unsigned char* got =
                &shot.pixels[(std::size_t(state.y + sy) * shot.width + state.x + sx) * 3];
            if (got[0] == want && got[1] == want && got[2] == want)
                continue;
            if (wrong++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "first at image pixel %d,%d: screen %d,%d,%d, image grey %d",
                              sx / state.zoom, sy / state.zoom, got[0], got[1], got[2], want);
                first = text;
            }
        }
    }
    if (wrong) {
        std::printf("%ld of %d screen pixels differ from the saved image (%s)\n", wrong,
                    state.width * state.height, first.c_str());
        return 1;
    }
    std::printf("all %d x %d screen pixels at %d,%d are the saved %d x %d image at zoom %d "
                "(image %d)\n",
                state.width, state.height, state.x, state.y, saved.width, saved.height, state.zoom,
                state.images);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SCREENSHOT.png SAVED.png STATE.txt\n", argv[0]);
        return 2;
    }
    try {
        return check(argv[1], argv[2], argv[3]);
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
}
