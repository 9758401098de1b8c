// Messages queued on a thread, as a window made by a reader library or a callback's USER32 use
// puts them there. Only Windows threads have a message queue; elsewhere these do nothing.
#ifndef KYCAP_TEST_THREADMESSAGES_H
#define KYCAP_TEST_THREADMESSAGES_H

namespace kycap::test {

// Whether threads have message queues here.
bool threadMessagesSupported();
// On the calling thread: makes a message-only window for this thread (the first time) and
// posts one message to it. False where that cannot be done.
bool postMessageToOwnWindow();
// How many of those messages the windows' procedure has received, on any thread.
int dispatchedMessages();

} // namespace kycap::test

#endif
