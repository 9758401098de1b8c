// Recording files on disk, and the synthetic frames of --no-images.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "recording/recording.h"

namespace kycap::recording {

namespace {
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

constexpr std::size_t kFrameWidth = 384;
constexpr std::size_t kFrameHeight = 289;
constexpr std::size_t kFrameBytes = kFrameWidth * kFrameHeight;
} // namespace

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk)
            break;
        if (bytes.size() > std::size_t{1} << 31) {
            error = path + " is larger than 2 GiB";
            return false;
        }
    }
    if (std::ferror(file.get())) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
               std::string& error) {
    File file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool load(const std::string& path, Recording& out, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!readFile(path, bytes, error))
        return false;
    if (!decode(bytes.data(), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Ridges of a whorl, centred a little off the middle and shifted by the serial, so that
// consecutive frames differ: enough to see that images flow, nothing of anybody's finger.
std::vector<std::uint8_t> syntheticFrame(std::size_t length, std::uint32_t serial) {
    std::vector<std::uint8_t> frame(length, 0xFF);
    const std::size_t start = length > kFrameBytes ? length - kFrameBytes : 0;
    const long cx = 180 + static_cast<long>(serial % 7) * 4;
    const long cy = 150 + static_cast<long>(serial % 5) * 4;
    for (std::size_t i = start; i < length; ++i) {
        const long x = static_cast<long>((i - start) % kFrameWidth) - cx;
        const long y = static_cast<long>((i - start) / kFrameWidth) - cy;
        const long r2 = x * x + y * y;
        const bool inside = r2 < 130L * 130L;
        // Integer ridges: one period every 9 units of (distance squared / 64).
        frame[i] = inside ? ((r2 / 64 + serial) % 9 < 4 ? 60 : 200) : 235;
    }
    return frame;
}

void replaceImages(Recording& recording) {
    std::uint32_t serial = 0;
    for (Record& r : recording.records) {
        if (r.kind != Record::Kind::Call || r.function != Function::FT_acquireImage)
            continue;
        for (Output& o : r.outputs)
            if (o.argument == kBufferArgument)
                o.bytes = syntheticFrame(o.bytes.size(), ++serial);
    }
    recording.header.flags |= kFlagSyntheticImages;
}

} // namespace kycap::recording
