#ifndef KYCAP_REGISTRATION_H
#define KYCAP_REGISTRATION_H

#include "include/KyCaptureBase.h"

namespace kycap {

// Registers every entry of a null-terminated plugin table with the host library, if one is
// loaded: the first host module found by name, and only its registration export. Answers the
// number of registration calls made.
int registerWithHost(KyCaptureBase* const* table);

} // namespace kycap

#endif
