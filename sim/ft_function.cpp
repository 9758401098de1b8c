#include "sim/ft_function.h"

#include <cstring>

namespace dpsim {

namespace {
const char* const kNames[kFtFunctionCount] = {
    "FT_init",
    "FT_terminate",
    "FT_getNumDevices",
    "FT_getDeviceList",
    "FT_createContext",
    "FT_connectDevice",
    "FT_startMonitoringDevice",
    "FT_setupUIlink",
    "FT_acquireImage",
    "FT_getConnectedDeviceInfo",
    "FT_stopMonitoringDevice",
    "FT_disconnectDevice",
    "FT_closeContext",
};
} // namespace

const char* ftFunctionName(FtFunction function) {
    return kNames[static_cast<int>(function)];
}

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
