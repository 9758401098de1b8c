#include "host/common/nearest_name.h"

#include <algorithm>
#include <cctype>

namespace kycap::tool {

namespace {

// Optimal string alignment distance: Levenshtein's, with a swap of two neighbours as one edit
// (the commonest slip on a keyboard).
std::size_t editDistance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

} // namespace

std::string nearestName(const std::string& typed, const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestDistance = 3; // more edits than this is another word
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(typed, name);
        if (distance < bestDistance && distance * 2 < typed.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& names) {
    const std::string nearest = nearestName(typed, names);
    return nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?";
}

std::vector<std::string> optionsNamedIn(const std::string& help) {
    std::vector<std::string> options;
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at)) {
        const bool startsWord =
            at == 0 ||
            !(std::isalnum(static_cast<unsigned char>(help[at - 1])) || help[at - 1] == '-');
        std::size_t end = at + 2;
        while (end < help.size() &&
               (std::islower(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        const std::string name = help.substr(at, end - at);
        if (startsWord && name.size() > 2 && name.back() != '-' &&
            std::find(options.begin(), options.end(), name) == options.end())
            options.push_back(name);
        at = end;
    }
    return options;
}

} // namespace kycap::tool
