// Injected failures: which FT_ function answers which status, and for how many more calls.
#ifndef DPSIM_FAULT_TABLE_H
#define DPSIM_FAULT_TABLE_H

#include <cstdint>

#include "sim/ft_function.h"

namespace dpsim {

// No lock of its own; its owner orders every use.
class FaultTable {
  public:
    static constexpr std::int32_t kAlways = -1;

    // The next `count` calls of `function` answer `status`; kAlways: every call; 0 clears.
    void set(FtFunction function, std::uint32_t status, std::int32_t count);
    // Called once per call of `function`: true with the status to answer when a fault is due,
    // which also uses up one of its calls.
    bool take(FtFunction function, std::uint32_t& status);
    void clear();

  private:
    struct Fault {
        std::uint32_t status = 0;
        std::int32_t remaining = 0; // kAlways, or calls still to fail
    };
    Fault faults_[kFtFunctionCount];
};

} // namespace dpsim

#endif
