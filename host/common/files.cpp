#include "host/common/files.h"

#include <filesystem>
#include <system_error>

#include "host/common/error.h"
#include "os/os.h"
#include "recording/file_names.h"

namespace kycap::tool {

namespace fs = std::filesystem;

namespace {
// UTF-8 in and out, whatever the system's narrow encoding (see os/os.h).
fs::path pathOf(const std::string& utf8) {
    return fs::u8path(utf8);
}

} // namespace

std::string failureReason(const std::string& path, const std::string& systemReason) {
    const std::string tooLong = os::pathLengthProblem(path);
    return tooLong.empty() ? systemReason : tooLong;
}

std::vector<std::uint8_t> readFile(const std::string& path, std::uint64_t limit,
                                   const std::string& accepts) {
    os::FileRead read = os::readRegularFile(path, limit);
    using Outcome = os::FileRead::Outcome;
    switch (read.outcome) {
    case Outcome::Ok:
        return std::move(read.bytes);
    case Outcome::NotRegular:
        fail("cannot read " + path + ": it is " + read.detail + ", not a regular file");
    case Outcome::TooLarge:
        fail("cannot read " + path + ": it holds " + std::to_string(read.size) +
             " bytes, more than the " + std::to_string(limit) + " kycap reads" +
             (accepts.empty() ? "" : "; " + accepts));
    case Outcome::CannotOpen:
    case Outcome::ReadFailed:
        break;
    }
    // CannotOpen and ReadFailed both arrive here with the system's words in detail. fail never
    // returns, so no path leaves the function without a value.
    fail("cannot read " + path + ": " + failureReason(path, read.detail));
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string problem = os::replaceFile(path, bytes.data(), bytes.size());
    if (!problem.empty())
        fail("cannot write " + path + ": " + failureReason(path, problem));
}

bool writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const os::NewFile made = os::createNewFile(path, bytes.data(), bytes.size());
    if (made.outcome == os::NewFile::Outcome::Failed)
        fail("cannot write " + path + ": " + failureReason(path, made.reason));
    return made.outcome == os::NewFile::Outcome::Created;
}

std::string createFreshFile(const std::string& path) {
    constexpr int kSeriesLength = 9999;
    for (int number = 1; number <= kSeriesLength; ++number) {
        const std::string candidate = recording::seriesName(path, number);
        const os::NewFile created = os::createEmptyFile(candidate);
        if (created.outcome == os::NewFile::Outcome::Created)
            return candidate;
        // (Windows answers "access denied" for a folder of that name.)
        if (created.outcome == os::NewFile::Outcome::Failed && !isFolder(candidate))
            fail("cannot create " + candidate + ": " + created.reason);
    }
    fail("cannot create " + path + ": it and the next " + std::to_string(kSeriesLength - 1) +
         " names of its series are taken");
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(pathOf(path), error);
}

std::string fullPath(const std::string& path) {
    std::error_code error;
    const fs::path full = fs::absolute(pathOf(path), error);
    return error ? path : full.lexically_normal().u8string();
}

bool endsWithSeparator(const std::string& path) {
    return !path.empty() && !pathOf(path).has_filename();
}

std::string parentFolder(const std::string& path) {
    return pathOf(path).parent_path().u8string();
}

void removeFile(const std::string& path) {
    std::error_code error;
    fs::remove(pathOf(path), error);
}

std::vector<std::string> makeFolder(const std::string& path) {
    std::vector<std::string> created;
    std::error_code error;
    const fs::path folder = pathOf(path);
    if (fs::is_directory(folder, error))
        return created;
    // The missing ancestors, outermost first. Every call takes an error code: a path past
    // the system's limits must end in the sentence below, not in an exception.
    std::vector<fs::path> missing;
    // Climbs until something exists: for "a/b/c" with only "a" present, missing becomes "a/b",
    // "a/b/c". A relative path ends at the empty parent; a root is its own parent and needs the
    // break.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path())
            break;
    }
    error.clear();
    for (const fs::path& p : missing) {
        std::error_code ignored;
        if (!fs::create_directory(p, error) && !fs::is_directory(p, ignored))
            break;
        created.push_back(p.u8string());
    }
    std::error_code checked;
    if (error || !fs::is_directory(folder, checked)) {
        // The caller gets no list when this throws, so the folders made so far are taken away
        // here.
        removeEmptyFolders(created);
        // With a plain file at path itself, nothing is missing and neither check sets an error,
        // which leaves the last sentence.
        const std::string reason = error     ? error.message()
                                   : checked ? checked.message()
                                             : "a file of that name is in the way";
        fail("cannot create the folder " + path + ": " + failureReason(path, reason));
    }
    return created;
}

void removeEmptyFolders(const std::vector<std::string>& folders) {
    // A parent can be empty only once its child is gone, hence deepest first; when one stays, its
    // parents still hold it and are not tried.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (!os::removeEmptyFolder(*it))
            return;
}

std::vector<std::string> fileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The iteration order is unspecified, so a caller that needs sorted names must sort them. An
    // error while advancing ends the loop with the names found so far.
    for (fs::directory_iterator it(pathOf(folder), error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error))
            names.push_back(it->path().filename().u8string());
    return names;
}

} // namespace kycap::tool
