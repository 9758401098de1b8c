// What only Windows programs have beyond os.h: a word to the user from a windowed program, and
// the console control handler, declared here so that tests can call it as Windows does.
#ifndef KYCAP_OS_WINDOWS_H
#define KYCAP_OS_WINDOWS_H

#include <string>

namespace kycap::os {

// Tells the user text from a program without a console (kycap-view): help on the standard
// output and anything else on the standard error when they go somewhere (a file, a pipe, a
// console), else on the console of the program that started this one, and only where there
// is none, in a message box (which waits for the user to close it).
enum class Telling { Help, Problem };
void tellUser(const std::string& title, const std::string& text, Telling kind = Telling::Problem);

// What Windows calls on a console event (a CTRL_*_EVENT value), on a thread of its own;
// answers whether the event was handled. installStopHandler registers it.
bool onConsoleEvent(unsigned long type);

} // namespace kycap::os

#endif
