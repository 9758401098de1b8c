// Text from and for the system: its messages made fit to print, and answers copied into a
// caller's buffer as the control exports of the recorder and the simulator give them.
#ifndef KYCAP_OS_TEXT_H
#define KYCAP_OS_TEXT_H

#include <cstdint>
#include <string>

namespace kycap::os {

// The system's words for an error code (UTF-8). Windows: "error 5: Access is denied", with a
// placeholder of the message ("%1 is not a valid Win32 application") filled with subject, or
// dropped (fillInserts). Linux: strerror's text, which has no placeholders.
std::string systemMessage(unsigned long code, const std::string& subject = "");

// A system message read without its arguments keeps placeholders such as the "%1" of
// "Bad EXE format for %1". Each is filled with subject; with no subject, it goes, and so
// does a preposition that leads up to it ("Bad EXE format"). Portable, so that its tests run
// everywhere.
std::string fillInserts(const std::string& message, const std::string& subject);

// Copies text into out, a buffer of size bytes, cut short where it does not fit and always
// ended with a NUL; nothing when out is null or size 0.
void copyText(const std::string& text, char* out, std::uint32_t size);

} // namespace kycap::os

#endif
