#include "tests/support/ShortName.h"

#include <windows.h>

#include <vector>

namespace kycap::test {

namespace {
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}
} // namespace

std::string shortNameOf(const std::string& path) {
    const std::wstring full = wide(path);
    std::vector<wchar_t> buffer(full.size() + 1);
    const DWORD length =
        GetShortPathNameW(full.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size())
        return "";
    const std::wstring shortened(buffer.data(), length);
    return shortened == full ? "" : utf8(shortened);
}

} // namespace kycap::test
