// Inside the Windows backend: UTF-8 and UTF-16 text, and the text a system function fills in.
#ifndef KYCAP_OS_WINDOWS_TEXT_H
#define KYCAP_OS_WINDOWS_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace kycap::os::win32 {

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

} // namespace kycap::os::win32

#endif
