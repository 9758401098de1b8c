// Small Windows services that kycap and the recorder both need: UTF-8 and UTF-16 text, the
// system's words for an error code, and a file's version. Built on Windows only.
#ifndef KYCAP_WINDOWS_HELPERS_H
#define KYCAP_WINDOWS_HELPERS_H

#include <cstddef>
#include <string>

namespace kycap::win32 {

std::wstring wide(const std::string& utf8Text);
// From the ANSI code page, for paths that the A functions answered.
std::wstring wideFromAnsi(const std::string& ansiText);
std::string utf8(const wchar_t* text, std::size_t size);
std::string utf8(const std::wstring& text);

// "error 5: Access is denied", in the system's words (UTF-8).
std::string systemMessage(unsigned long code);

// "1.2.3.4" from the file's version resource; "" when it has none.
std::string fileVersion(const std::wstring& path);

} // namespace kycap::win32

#endif
