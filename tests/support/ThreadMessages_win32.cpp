#include "tests/support/ThreadMessages.h"

#include <atomic>
#include <windows.h>

namespace kycap::test {

namespace {
constexpr UINT kTestMessage = WM_APP + 7;
const char kClassName[] = "KyCapTestMessageWindow";
// Incremented by the window procedure, on the thread that owns the window; read by tests.
std::atomic<int> dispatched{0};
// The window of the thread that made one (each thread has its own).
thread_local HWND ownWindow = nullptr;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kTestMessage) {
        dispatched.fetch_add(1);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

bool threadMessagesSupported() {
    return true;
}

bool postMessageToOwnWindow() {
    if (!ownWindow) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &windowProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass); // fails harmlessly once the class exists
        ownWindow = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    windowClass.hInstance, nullptr);
    }
    return ownWindow && PostMessageA(ownWindow, kTestMessage, 0, 0);
}

int dispatchedMessages() {
    return dispatched.load();
}

} // namespace kycap::test
