// The texts of a recording's header: what a file may hold, and how they are shown.
#include <cstdio>

#include "recording/recording.h"

namespace kycap::recording {

namespace {
// Length of the UTF-8 character that begins at `i` (1 to 4), or 0 when the bytes there are
// not one: a bad lead or continuation byte, an overlong form, a surrogate, past U+10FFFF.
std::size_t characterAt(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned long min = 0;
    unsigned long code = 0;
    if ((lead & 0xE0) == 0xC0) {
        n = 2, min = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, min = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (s.size() - i < n)
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

bool validText(const std::string& text, std::string& why) {
    if (text.size() > kMaxText) {
        why = std::to_string(text.size()) + " bytes long, more than " + std::to_string(kMaxText);
        return false;
    }
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = characterAt(text, i);
        if (n == 0 || text[i] == '\0') {
            why = text[i] == '\0' ? "a NUL at its byte " + std::to_string(i)
                                  : "not UTF-8 at its byte " + std::to_string(i);
            return false;
        }
        i += n;
    }
    return true;
}

std::string fileText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = characterAt(text, i);
        const std::size_t take = n == 0 || text[i] == '\0' ? 1 : n;
        if (out.size() + (n == 0 ? 1 : n) > kMaxText)
            break;
        if (n == 0 || text[i] == '\0')
            out += '?';
        else
            out.append(text, i, n);
        i += take;
    }
    return out;
}

std::string printableText(const std::string& text) {
    std::string out;
    const auto escaped = [&](unsigned char c) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = characterAt(text, i);
        if (n == 0 || c < 0x20 || c == 0x7F) {
            escaped(c);
            ++i;
        } else if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            escaped(c); // U+0080 to U+009F: the C1 controls, CSI among them
            escaped(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

} // namespace kycap::recording
