// A host library that goes by the native host's file name but lacks the registration export,
// as an older or foreign build of it might. Built into a folder of its own
// (bin/test-only/host-noexport/) so that it never shadows the real stand-in host; tests load it by
// path.
#include "platform/callconv.h"

// Tells a test that the module found under the host's name is this one.
extern "C" KYCAP_EXPORT int halvirnWithoutRegistration() {
    return 1;
}
