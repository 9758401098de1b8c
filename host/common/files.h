// Whole-file reads and writes, failing with a message that names the file. Paths are UTF-8.
#ifndef KYCAP_TOOL_FILES_H
#define KYCAP_TOOL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"

namespace kycap::tool {

// The system's reason for a failure on path, or, when path is longer than the system takes,
// a sentence that says so: the system's own words ("File name too long") do not say which
// limit it passed, nor what to do.
std::string failureReason(const std::string& path, const std::string& systemReason);

// The file's bytes. Refuses anything but a regular file, and a file of more than limit bytes
// (without reading it), saying what it found; accepts, when given, is added to that message
// to say what would do.
std::vector<std::uint8_t> readFile(const std::string& path, std::uint64_t limit,
                                   const std::string& accepts = "");

// Replaces the file at path all at once (see os::replaceFile): on failure, path keeps what
// it held and no partial file is left behind.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Writes the file at path only if no file is there (see os::createNewFile): false when one is,
// which is then left as it was. Throws ToolError naming the file when it cannot write.
bool writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Creates a new, empty file at path or, when a file of that name exists, at the first free
// name of its series ("name-2.ext", "name-3.ext", ...); never opens a file that exists.
// Answers the path it created. Fails with the reason when it can create none.
std::string createFreshFile(const std::string& path);

// Whether path names an existing folder (also through a link).
bool isFolder(const std::string& path);
// The path made full against the current folder (UTF-8 in and out).
std::string fullPath(const std::string& path);
// Whether path ends in a separator ("shots/"), as only a folder's name may.
bool endsWithSeparator(const std::string& path);
// The folder part of path ("" for a bare name).
std::string parentFolder(const std::string& path);

// Removes the file if it is there; quietly leaves it when it cannot.
void removeFile(const std::string& path);

// Creates the folder and its parents where they are missing. Answers the folders it created,
// the deepest last, so that a caller can take them away again (removeEmptyFolders).
std::vector<std::string> makeFolder(const std::string& path);

// Removes the folders, the last first, as long as each is empty.
void removeEmptyFolders(const std::vector<std::string>& folders);

// The names of the files in folder (not its sub-folders); empty when it cannot be read.
std::vector<std::string> fileNames(const std::string& folder);

// path joined to name with the system's separator.
using os::joinPath;

} // namespace kycap::tool

#endif
