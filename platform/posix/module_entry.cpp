// Module attach hook for Linux: the dynamic loader runs this once the module's static objects
// have been constructed (those are constructed first; see the plugin table's init priority).
#include "platform/platform.h"

namespace {
__attribute__((constructor)) void attachToProcess() {
    kycap::platform::onModuleAttach();
}
} // namespace
