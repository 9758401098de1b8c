// Whole-file reads and writes, failing with a message that names the file.
#ifndef KYCAP_TOOL_FILES_H
#define KYCAP_TOOL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kycap::tool {

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Creates the folder and its parents if they are missing.
void makeFolder(const std::string& path);
// path joined to name with the system's separator.
std::string joinPath(const std::string& folder, const std::string& name);

} // namespace kycap::tool

#endif
