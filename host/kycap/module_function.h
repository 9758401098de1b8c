// A function of a library kycap loaded itself (the recorder, the simulated reader), looked up
// by name; a library without it is not this kycap's.
#ifndef KYCAP_TOOL_MODULE_FUNCTION_H
#define KYCAP_TOOL_MODULE_FUNCTION_H

#include <cstring>
#include <string>

#include "host/common/error.h"
#include "platform/platform.h"

namespace kycap::tool {

template <typename Fn>
Fn bound(platform::Module module, const char* name, const std::string& path) {
    const Fn fn = platform::symbolAs<Fn>(platform::findSymbol(module, name));
    if (!fn)
        fail(path + " has no " + name + ": not this kycap's " +
             (std::strncmp(name, "dprec", 5) == 0 ? "recorder" : "simulator"));
    return fn;
}

} // namespace kycap::tool

#endif
