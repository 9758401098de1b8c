#include <filesystem>

#include "os/os.h"

namespace kycap::os {

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return (std::filesystem::u8path(folder) / std::filesystem::u8path(name)).u8string();
}

} // namespace kycap::os
