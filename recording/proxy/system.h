// What the recording proxy needs from the system beyond the platform seam: one file per
// system (system_win32.cpp, system_posix.cpp), chosen by the build.
#ifndef KYCAP_RECORDING_PROXY_SYSTEM_H
#define KYCAP_RECORDING_PROXY_SYSTEM_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace kycap::recording::proxy {

// The file this proxy was loaded from.
std::string ownPath();
// Whether two paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);
bool fileExists(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);
// Loads a library by its full path, its own folder searched for what it needs; null on
// failure, with the system's reason in `error`.
platform::Module loadByPath(const std::string& path, std::string& error);

std::string fileVersion(const std::string& path); // "" when the file has no version resource
std::string systemDescription();                  // e.g. "Windows 10.0.19045 (x86)"
std::string processorDescription();

} // namespace kycap::recording::proxy

#endif
