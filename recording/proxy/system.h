// What the recording proxy needs from the system beyond the platform seam: one file per
// system (system_win32.cpp, system_posix.cpp), chosen by the build. Paths are UTF-8 (the
// Windows file uses the system's wide-character functions).
#ifndef KYCAP_RECORDING_PROXY_SYSTEM_H
#define KYCAP_RECORDING_PROXY_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kycap::recording::proxy {

// An environment variable's value, "" when unset.
std::string environmentVariable(const char* name);
// The file this proxy was loaded from.
std::string ownPath();
// Whether two paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
// A folder of platform::visitReaderSearch as a UTF-8 path: on Windows the search's folders are
// in the system's ANSI code page.
std::string searchFolderPath(const char* folder);
// Loads a library by its full path, its own folder searched for what it needs; null on
// failure, with the system's reason in `error`.
platform::Module loadByPath(const std::string& path, std::string& error);

// The recording's file: created new (false with the reason when it exists or cannot be
// made), written block by block straight to the system (nothing is buffered in the process,
// so a killed process loses nothing written), closed. Paths are UTF-8.
bool createFile(const std::string& path, std::intptr_t& file, std::string& error);
bool writeFile(std::intptr_t file, const std::uint8_t* data, std::size_t size, std::string& error);
void closeFile(std::intptr_t file);

// The file name of the process's executable, without its folder ("app.exe").
std::string processFileName();
// The file version of the module of that file name loaded in the process; "" when none is
// loaded or it has no version resource.
std::string loadedModuleVersion(const char* fileName);
std::string fileVersion(const std::string& path); // "" when the file has no version resource
std::string systemDescription();                  // e.g. "Windows 10.0.19045 (x86)"
std::string processorDescription();

} // namespace kycap::recording::proxy

#endif
