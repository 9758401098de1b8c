/*
 * Finds the host among the loaded modules by name, then passes it the table's plugins in order,
 * one call each; an empty table makes no call and answers 0.
 */
#include "plugin/registration.h"

#include "platform/platform.h"

namespace kycap {

namespace {
// The host's export is __stdcall with one argument; callForeign makes the convention moot.
using RegisterPlugin = void(KYCAP_CDECL*)(KyCaptureBase* plugin);
} // namespace

int registerWithHost(KyCaptureBase* const* table) {
    platform::Module host = platform::findLoadedModule(platform::kHostLibraryNames[0]);
    if (!host)
        host = platform::findLoadedModule(platform::kHostLibraryNames[1]);
    if (!host)
        return 0;
    const platform::Symbol symbol = platform::findSymbol(host, platform::kRegistrationSymbol);
    // A module found under the first name but lacking the export ends here; the second name is not
    // tried.
    if (!symbol)
        return 0;
    const RegisterPlugin registerPlugin = platform::symbolAs<RegisterPlugin>(symbol);
    int calls = 0;
    for (KyCaptureBase* const* entry = table; *entry; ++entry, ++calls)
        platform::callForeign(registerPlugin, *entry);
    return calls;
}

} // namespace kycap
