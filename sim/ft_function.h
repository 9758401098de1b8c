// The thirteen FT_ functions of the simulated library, as the call log and the fault table name
// them.
#ifndef DPSIM_FT_FUNCTION_H
#define DPSIM_FT_FUNCTION_H

#include <cstddef>

namespace dpsim {

enum class FtFunction : int {
    init,
    terminate,
    getNumDevices,
    getDeviceList,
    createContext,
    connectDevice,
    startMonitoringDevice,
    setupUIlink,
    acquireImage,
    getConnectedDeviceInfo,
    stopMonitoringDevice,
    disconnectDevice,
    closeContext,
};
constexpr std::size_t kFtFunctionCount = 13;

// The exported name, for example "FT_acquireImage". Static storage: callers may keep it.
const char* ftFunctionName(FtFunction function);
// The function of an exported name; false when the name is none of the thirteen.
bool ftFunctionByName(const char* name, FtFunction& function);

} // namespace dpsim

#endif
