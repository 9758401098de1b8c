/*
 * Maps FtFunction values to names and back through one table, built from the same macro list as
 * the enum, so that each value is its name's index.
 */
#include "sim/ft_function.h"

#include <cstring>

namespace dpsim {

namespace {
#define DPSIM_FT_NAME(name, parameters, arguments) #name,
const char* const kNames[kFtFunctionCount] = {KYCAP_READER_FUNCTIONS(DPSIM_FT_NAME)};
#undef DPSIM_FT_NAME
} // namespace

const char* ftFunctionName(FtFunction function) {
    return kNames[static_cast<int>(function)];
}

// function is written only on a match.
bool ftFunctionByName(const char* name, FtFunction& function) {
    if (!name)
        return false;
    for (std::size_t i = 0; i < kFtFunctionCount; ++i) {
        if (std::strcmp(kNames[i], name) == 0) {
            function = static_cast<FtFunction>(i);
            return true;
        }
    }
    return false;
}

} // namespace dpsim
