// Linux has no window messages: the realistic profile makes no device-change window there.
#include "os/message_window.h"

namespace kycap::os {

struct MessageWindow::State {};

MessageWindow::MessageWindow() = default;
MessageWindow::~MessageWindow() = default;
void MessageWindow::open() {}
void MessageWindow::close() {}
bool MessageWindow::isOpen() const {
    return false;
}
std::uint64_t MessageWindow::messagesHandled() const {
    return 0;
}
bool MessageWindow::posting() const {
    return false;
}

} // namespace kycap::os
