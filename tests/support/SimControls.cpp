#include "tests/support/SimControls.h"

#include <type_traits>

namespace kycap::test {

std::string bindSimControls(platform::Module module, SimControls& controls) {
    std::string missing;
    const auto bind = [&](auto& entry, const char* name) {
        using Fn = std::remove_reference_t<decltype(entry)>;
        entry = platform::symbolAs<Fn>(platform::findSymbol(module, name));
        if (!entry)
            missing += std::string(missing.empty() ? "" : ", ") + name;
    };
#define KYCAP_SIM_CONTROL_BIND(result, name, parameters) bind(controls.name, "dpsim_" #name);
    DPSIM_CONTROL_FUNCTIONS(KYCAP_SIM_CONTROL_BIND)
#undef KYCAP_SIM_CONTROL_BIND
    return missing;
}

} // namespace kycap::test
