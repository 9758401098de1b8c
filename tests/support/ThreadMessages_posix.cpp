/*
 * Answers for threads without message queues: posting and sending fail, counts stay 0, and
 * hookThreadEnds() is true since no hook runs.
 */
#include "tests/support/ThreadMessages.h"

namespace kycap::test {

bool threadMessagesSupported() {
    return false;
}
bool postMessageToOwnWindow() {
    return false;
}
bool makeHostWindow() {
    return false;
}
bool sendToHostWindow(std::atomic<bool>*) {
    return false;
}
int dispatchOwnMessages() {
    return 0;
}
int dispatchedMessages() {
    return 0;
}
void onOwnWindowMessage(void (*)()) {}
bool hookThreadEnds(int) {
    return true;
}

} // namespace kycap::test
