// A recording read from its file, in order, a block at a time.
#include <cerrno>
#include <cstring>

#include "recording/stream.h"

namespace kycap::recording {

FileSource::~FileSource() {
    if (file_)
        std::fclose(file_);
}

bool FileSource::open(const std::string& path, std::string& error) {
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::size_t FileSource::read(std::uint8_t* to, std::size_t size) {
    std::size_t got = 0;
    while (file_ && got < size) {
        const std::size_t n = std::fread(to + got, 1, size - got, file_);
        if (n == 0)
            break; // the end, or a read that failed: either way no more bytes
        got += n;
    }
    return got;
}

std::uint64_t FileSource::countRest() {
    std::uint64_t rest = 0;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = read(chunk, sizeof chunk)) > 0;)
        rest += n;
    return rest;
}

} // namespace kycap::recording
