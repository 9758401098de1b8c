// Messages queued on a thread, as a window made by a reader library or a callback's USER32 use
// puts them there. Only Windows threads have a message queue; elsewhere these do nothing.
#ifndef KYCAP_TEST_THREADMESSAGES_H
#define KYCAP_TEST_THREADMESSAGES_H

#include <atomic>

namespace kycap::test {

// Whether threads have message queues here.
bool threadMessagesSupported();
// On the calling thread: makes a message-only window for this thread (the first time) and
// posts one message to it. False where that cannot be done.
bool postMessageToOwnWindow();
// On the calling thread (a host's window thread): makes its window, as postMessageToOwnWindow
// does, the one that sendToHostWindow reaches.
bool makeHostWindow();
// From any thread: sends one message to that window and returns once it has been answered
// (its procedure runs on the window's thread, counted and hooked like the posted ones).
// sending, when given, is set right before the send, once the window is known.
bool sendToHostWindow(std::atomic<bool>* sending = nullptr);
// On the calling thread: removes and dispatches what is queued for it; answers how many.
int dispatchOwnMessages();
// How many of those messages the windows' procedure has received, on any thread.
int dispatchedMessages();
// Runs hook (null: nothing) in the windows' procedure for each of those messages, after it
// has counted the message, on the thread that dispatches it.
void onOwnWindowMessage(void (*hook)());
// Whether the thread that last ran the hook ends within ms (true where there is none). A
// thread that faults after the hook never ends under Wine: its debugger holds it.
bool hookThreadEnds(int ms);

} // namespace kycap::test

#endif
