// The device-change window on Windows: a message-only window of a class of ours, and a thread
// that posts WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) to it while it is open.
#include "os/message_window.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kycap::os {

namespace {
constexpr WPARAM kDevNodesChanged = 0x0007; // DBT_DEVNODES_CHANGED
const wchar_t kClassName[] = L"KyCapSimDeviceChange";

// Our messages that reached the window procedure; the process has one simulated device.
std::atomic<std::uint64_t> messagesReceived{0};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == kDevNodesChanged) {
        ++messagesReceived;
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam); // WM_CLOSE destroys it
}

// The module holding windowProcedure, for the window class.
HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       kClassName, &module);
    return module;
}

bool registerClassOnce() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = thisModule();
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}
} // namespace

struct MessageWindow::State {
    // window and owner: written by open and close under mutex; read by the poster under it.
    std::mutex mutex;
    std::condition_variable wake;
    HWND window = nullptr;
    DWORD owner = 0; // the thread that made window
    bool stopping = false;
    std::thread poster;
    std::atomic<bool> posting{false};

    // Under mutex.
    void closeLocked() {
        if (!window)
            return;
        if (GetCurrentThreadId() == owner)
            DestroyWindow(window);
        else
            PostMessageW(window, WM_CLOSE, 0, 0);
        window = nullptr;
        owner = 0;
    }

    void post() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::milliseconds(kPeriodMs));
            if (window && !stopping)
                PostMessageW(window, WM_DEVICECHANGE, kDevNodesChanged, 0);
        }
    }
};

MessageWindow::MessageWindow() : state_(new State) {}

MessageWindow::~MessageWindow() {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        state_->closeLocked();
    }
    state_->wake.notify_all();
    if (state_->poster.joinable())
        state_->poster.join();
}

void MessageWindow::open() {
    if (!registerClassOnce())
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->window && state_->owner == GetCurrentThreadId())
        return;
    state_->closeLocked();
    state_->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     thisModule(), nullptr);
    state_->owner = state_->window ? GetCurrentThreadId() : 0;
    if (state_->window && !state_->poster.joinable()) {
        try {
            state_->poster = std::thread([this] { state_->post(); });
            state_->posting = true;
        } catch (...) {
            // No thread: the window stays, without messages.
        }
    }
}

void MessageWindow::close() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closeLocked();
}

bool MessageWindow::isOpen() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->window != nullptr;
}

std::uint64_t MessageWindow::messagesHandled() const {
    return messagesReceived.load();
}

bool MessageWindow::posting() const {
    return state_->posting.load();
}

} // namespace kycap::os
