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
void onOwnWindowMessage(void (*)()) {}
bool hookThreadEnds(int) {
    return true;
}

} // namespace kycap::test
