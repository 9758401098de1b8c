#include "os/win32/text.h"

#include "os/text.h"

#include <algorithm>
#include <vector>
#include <windows.h>

namespace kycap::os::win32 {

namespace {
std::wstring wideFrom(UINT codePage, const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            length);
    return out;
}
} // namespace

std::wstring wide(const std::string& utf8Text) {
    return wideFrom(CP_UTF8, utf8Text);
}

std::wstring wideFromAnsi(const std::string& ansiText) {
    return wideFrom(CP_ACP, ansiText);
}

std::string utf8(const wchar_t* text, std::size_t size) {
    if (size == 0)
        return std::string();
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), length, nullptr,
                            nullptr);
    return out;
}

std::string utf8(const std::wstring& text) {
    return utf8(text.data(), text.size());
}

} // namespace kycap::os::win32

namespace kycap::os {

std::string systemMessage(unsigned long code, const std::string& subject) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length && text ? win32::utf8(text, length) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    message = fillInserts(message, subject);
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

} // namespace kycap::os
