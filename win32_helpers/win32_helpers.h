// Small Windows services that kycap and the recorder both need: UTF-8 and UTF-16 text, the
// system's words for an error code, and a file's version. Built on Windows only.
#ifndef KYCAP_WINDOWS_HELPERS_H
#define KYCAP_WINDOWS_HELPERS_H

#include <cstddef>
#include <string>
#include <vector>

namespace kycap::win32 {

std::wstring wide(const std::string& utf8Text);
// From the ANSI code page, for paths that the A functions answered.
std::wstring wideFromAnsi(const std::string& ansiText);
std::string utf8(const wchar_t* text, std::size_t size);
std::string utf8(const std::wstring& text);

// What a system function that fills a wide-character buffer gives (it answers the characters
// it wrote, or the size it needs when the buffer is too small), as UTF-8, however long; ""
// when it fails or keeps growing.
template <typename Fill> std::string filledText(Fill fill) {
    std::vector<wchar_t> buffer(260); // MAX_PATH
    for (int attempt = 0; attempt < 6; ++attempt) {
        const unsigned long length = fill(buffer.data(), static_cast<unsigned long>(buffer.size()));
        if (length == 0)
            return "";
        if (length < buffer.size())
            return utf8(buffer.data(), length);
        buffer.resize(buffer.size() * 4);
    }
    return "";
}

// "error 5: Access is denied", in the system's words (UTF-8). A placeholder of the message
// ("%1 is not a valid Win32 application") is filled with subject, or dropped (fillInserts).
std::string systemMessage(unsigned long code, const std::string& subject = "");

// "1.2.3.4" from the file's version resource; "" when it has none.
std::string fileVersion(const std::wstring& path);

} // namespace kycap::win32

#endif
