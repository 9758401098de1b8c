#include "tests/support/ThreadMessages.h"

#include <atomic>
#include <windows.h>

namespace kycap::test {

namespace {
constexpr UINT kTestMessage = WM_APP + 7;
const char kClassName[] = "KyCapTestMessageWindow";
// Incremented by the window procedure, on the thread that owns the window; read by tests.
std::atomic<int> dispatched{0};
std::atomic<void (*)()> messageHook{nullptr};
// The thread that last ran the hook, opened to be waited for; replaced by the next one.
std::atomic<HANDLE> hookThread{nullptr};
// The window of the thread that made one (each thread has its own).
thread_local HWND ownWindow = nullptr;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTestMessage) {
        dispatched.fetch_add(1);
        if (void (*const hook)() = messageHook.load()) {
            const HANDLE self = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
            if (const HANDLE before = hookThread.exchange(self))
                CloseHandle(before);
            hook();
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window that sendToHostWindow reaches, made by makeHostWindow on the host's thread.
std::atomic<HWND> hostWindow{nullptr};

bool makeOwnWindow() {
    if (!ownWindow) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &windowProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass); // fails harmlessly once the class exists
        ownWindow = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    windowClass.hInstance, nullptr);
    }
    return ownWindow != nullptr;
}
} // namespace

bool threadMessagesSupported() {
    return true;
}

bool postMessageToOwnWindow() {
    return makeOwnWindow() && PostMessageA(ownWindow, kTestMessage, 0, 0);
}

bool makeHostWindow() {
    if (!makeOwnWindow())
        return false;
    hostWindow.store(ownWindow);
    return true;
}

bool sendToHostWindow(std::atomic<bool>* sending) {
    const HWND window = hostWindow.load();
    if (!window)
        return false;
    if (sending)
        sending->store(true);
    return SendMessageA(window, kTestMessage, 0, 0) == 0;
}

int dispatchOwnMessages() {
    int count = 0;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
        ++count;
    }
    return count;
}

int dispatchedMessages() {
    return dispatched.load();
}

void onOwnWindowMessage(void (*hook)()) {
    messageHook.store(hook);
}

bool hookThreadEnds(int ms) {
    const HANDLE thread = hookThread.load();
    return !thread || WaitForSingleObject(thread, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

} // namespace kycap::test
