#include "tests/support/ThreadMessages.h"

namespace kycap::test {

bool threadMessagesSupported() {
    return false;
}
bool postMessageToOwnWindow() {
    return false;
}
int dispatchedMessages() {
    return 0;
}

} // namespace kycap::test
