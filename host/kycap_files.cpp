/*
 * Reads and writes whole files as bytes and prepares folders, turning failures into fail() calls
 * that name the path. The stream functions clear errno before opening, since reason() later reads
 * it to say what went wrong.
 */
#include "host/kycap_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/kycap_error.h"

namespace kycap::tool {

namespace fs = std::filesystem;

namespace {
std::string reason() {
    return errno ? std::strerror(errno) : "unknown error";
}
} // namespace

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::error_code error;
    // Opening a folder as a stream succeeds on some systems, so it is refused up front; a missing
    // path yields false here and is reported by the open below.
    if (fs::is_directory(path, error))
        fail("cannot read " + path + ": it is a folder");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path + ": " + reason());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        fail("cannot read " + path + ": " + reason());
    return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        fail("cannot write " + path + ": " + reason());
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only now; the test must come after it.
    out.close();
    if (!out)
        fail("cannot write " + path + ": " + reason());
}

void makeFolder(const std::string& path) {
    std::error_code error;
    if (fs::is_directory(path, error))
        return;
    fs::create_directories(path, error);
    // The second test catches a plain file at that path when creation reports no error.
    if (error || !fs::is_directory(path))
        fail("cannot create the folder " + path + ": " +
             (error ? error.message() : std::string("a file of that name is in the way")));
}

// An absolute name replaces the folder, as the path operator / does.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return (fs::path(folder) / name).string();
}

} // namespace kycap::tool
