// The system's messages made fit to print. Portable, so that its tests run everywhere;
// systemMessage (win32_helpers.h) applies it for kycap and the recorder alike.
#ifndef KYCAP_SYSTEM_TEXT_H
#define KYCAP_SYSTEM_TEXT_H

#include <string>

namespace kycap::win32 {

// A system message read without its arguments keeps placeholders such as the "%1" of
// "Bad EXE format for %1". Each is filled with subject; with no subject, it goes, and so
// does a preposition that leads up to it ("Bad EXE format").
std::string fillInserts(const std::string& message, const std::string& subject);

} // namespace kycap::win32

#endif
