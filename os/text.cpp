/*
 * Two independent helpers without shared state: one rebuilds a message in a single pass into a new
 * string, the other bounds a copy by the caller's buffer.
 */
#include "os/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kycap::os {

std::string fillInserts(const std::string& message, const std::string& subject) {
    std::string out;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool insert = message[i] == '%' && i + 1 < message.size() &&
                            std::isdigit(static_cast<unsigned char>(message[i + 1]));
        if (!insert) {
            out += message[i];
            continue;
        }
        // Takes in the remaining digits, so "%12" counts as one placeholder; a "%" without a digit
        // was copied as it stands.
        while (i + 1 < message.size() && std::isdigit(static_cast<unsigned char>(message[i + 1])))
            ++i;
        if (!subject.empty()) {
            out += subject;
            continue;
        }
        // "for %1": the word before goes too, and the space before that.
        // A name ("The file %1 is") is left as the sentence's subject instead.
        std::size_t end = out.size();
        while (end > 0 && out[end - 1] == ' ')
            --end;
        std::size_t start = end;
        while (start > 0 && std::isalpha(static_cast<unsigned char>(out[start - 1])))
            --start;
        // For "Bad EXE format for " end is 18 and start 15, so the word is "for" and the erase
        // begins at 15.
        const std::string word = out.substr(start, end - start);
        const bool preposition = word == "for" || word == "to" || word == "from" || word == "in" ||
                                 word == "of" || word == "at" || word == "on";
        out.erase(preposition ? start : end);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
    }
    // A dropped placeholder at the start leaves a leading space (" is not valid"). For blank text
    // the search gives npos, which min turns into an empty result.
    return out.substr(std::min(out.find_first_not_of(' '), out.size()));
}

void copyText(const std::string& text, char* out, std::uint32_t size) {
    if (!out || size == 0)
        return;
    // One byte is kept for the NUL: size 4 takes "hel" of "hello".
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace kycap::os
