#include "recording/file_names.h"

namespace kycap::recording {

std::string seriesName(const std::string& path, int number) {
    if (number <= 1)
        return path;
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t at = dot == std::string::npos || dot <= nameStart ? path.size() : dot;
    return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}

} // namespace kycap::recording
