// Windows side of kycap's system services beyond os.h: the console control handler,
// declared here so that tests can call it as Windows does.
#ifndef KYCAP_TOOL_OS_WINDOWS_H
#define KYCAP_TOOL_OS_WINDOWS_H

namespace kycap::tool::os {

// What Windows calls on a console event (a CTRL_*_EVENT value), on a thread of its own;
// answers whether the event was handled. installStopHandler registers it.
bool onConsoleEvent(unsigned long type);

} // namespace kycap::tool::os

#endif
