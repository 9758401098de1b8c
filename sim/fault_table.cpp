/*
 * Holds at most one fault per function, which set replaces and take uses up call by call.
 */
#include "sim/fault_table.h"

namespace dpsim {

void FaultTable::set(FtFunction function, std::uint32_t status, std::int32_t count) {
    Fault& fault = faults_[static_cast<int>(function)];
    fault.status = status;
    fault.remaining = count < 0 ? kAlways : count;
}

bool FaultTable::take(FtFunction function, std::uint32_t& status) {
    Fault& fault = faults_[static_cast<int>(function)];
    if (fault.remaining == 0)
        return false;
    // With a count of 2, two takes answer true and the third false, leaving status untouched.
    if (fault.remaining > 0)
        --fault.remaining;
    status = fault.status;
    return true;
}

void FaultTable::clear() {
    for (Fault& fault : faults_)
        fault = Fault{};
}

} // namespace dpsim
