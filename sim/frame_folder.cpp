#include "sim/frame_folder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kycap_stb.h"
#include "sim/generator/sensor_frame.h"

namespace dpsim {

namespace {
constexpr std::size_t kRowBytes = kSensorWidth;
constexpr std::size_t kLeadRawBytes = kRowBytes * kSensorRowsWithLead;

bool isFrameFile(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png" || extension == ".raw";
}

// name is UTF-8, as every path in the simulator is.
std::vector<std::uint8_t> readFile(const std::string& name) {
    std::ifstream in(std::filesystem::u8path(name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}
} // namespace

int decodeFrameFile(const std::vector<std::uint8_t>& bytes, std::uint8_t* rows) {
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
        int width = 0, height = 0, channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                &width, &height, &channels, 1);
        int decoded = 0;
        // The size check must precede the copy: it bounds it to 384 x 290 bytes, the room rows
        // has.
        if (pixels && width == kSensorWidth &&
            (height == kSensorRowsWithLead || height == kSensorHeight)) {
            std::memcpy(rows, pixels, static_cast<std::size_t>(width) * height);
            decoded = height;
        }
        stbi_image_free(pixels);
        return decoded;
    }
    // Size alone identifies a raw file: 111360 / 384 gives 290 rows, 110976 / 384 gives 289.
    if (bytes.size() == kLeadRawBytes || bytes.size() == static_cast<std::size_t>(kSensorBytes)) {
        std::memcpy(rows, bytes.data(), bytes.size());
        return static_cast<int>(bytes.size() / kRowBytes);
    }
    return 0;
}

std::size_t FrameFolder::open(const char* folder) {
    std::vector<std::string> files;
    if (folder && *folder) {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::u8path(folder), error)) {
            if (entry.is_regular_file(error) && isFrameFile(entry.path()))
                files.push_back(entry.path().u8string());
        }
        std::sort(files.begin(), files.end());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    files_.swap(files);
    return files_.size();
}

std::size_t FrameFolder::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.size();
}

int FrameFolder::read(std::uint64_t index, std::uint8_t* frame, std::uint8_t* lead) const {
    std::string name;
    {
        // Held only to copy the name, so open need not wait for file reading and decoding.
        std::lock_guard<std::mutex> lock(mutex_);
        if (files_.empty())
            return -1;
        // With 5 files, index 7 reads file 2.
        name = files_[index % files_.size()];
    }
    std::vector<std::uint8_t> rows(kLeadRawBytes);
    const int decoded = decodeFrameFile(readFile(name), rows.data());
    if (decoded == kSensorRowsWithLead) {
        std::memcpy(lead, rows.data(), kRowBytes);
        std::memcpy(frame, rows.data() + kRowBytes, kSensorBytes);
        return 1;
    }
    // lead stays untouched here.
    if (decoded == kSensorHeight) {
        std::memcpy(frame, rows.data(), kSensorBytes);
        return 0;
    }
    return -1;
}

} // namespace dpsim
