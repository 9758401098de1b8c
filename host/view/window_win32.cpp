// kycap-view: a window that shows the images the plugin delivers, live, with the reader's
// state and the plugin's events. Everything here runs on the window's thread; the plugin's
// worker thread only queues events and posts kPluginMessage (see ViewSession).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <windows.h>
// These need windows.h first.
#include <commctrl.h>
#include <commdlg.h>

#include "geometry/frame_geometry.h"
#include "host/common/error.h"
#include "host/common/files.h"
#include "host/view/cli.h"
#include "host/view/picture_win32.h"
#include "host/view/session.h"
#include "kycap_version.h"
#include "os/os.h"
#include "os/text.h"
#include "os/win32.h"
#include "platform/platform.h"

namespace kycap::tool {

namespace {

// Messages from WM_APP upwards are left to applications, so this one cannot clash with a system or
// control message.
constexpr UINT kPluginMessage = WM_APP + 1;
constexpr UINT_PTR kTimer = 1;
constexpr UINT kTimerMs = 250; // the status line's clock
// Written to the PNG when the image came without a positive resolution.
constexpr int kDefaultDpi = 500;
// Beyond this the oldest lines leave the list, so a long run does not grow it without end.
constexpr LRESULT kMaxListLines = 5000;
constexpr const char* kStampPadding = "    ";

// Controls and keyboard shortcuts share these ids. Both arrive as WM_COMMAND with the id in the
// low word, so kSave means the button or Ctrl+S, while kQuit and kToggle have a key only.
enum Control : int {
    kStart = 101,
    kStop,
    kSave,
    kZoom,
    kPicture,
    kEvents,
    kStatus,
    kQuit,
    kToggle
};

// Sizes at 96 dpi; scaled to the window's dpi.
constexpr int kMargin = 8, kButtonHeight = 26, kButtonWidth = 92, kSaveWidth = 112, kZoomWidth = 96,
              kStatusHeight = 22, kListWidth = 470;

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

// The function is looked up once at run time instead of being linked, because an import that is
// not there would keep the program from starting on older systems.
UINT windowDpi(HWND window) {
    // Windows 10 1607 and later; older systems give the screen's dpi.
    static const auto getDpiForWindow = platform::symbolAs<GetDpiForWindowFn>(
        platform::findSymbol(platform::findLoadedModule("user32.dll"), "GetDpiForWindow"));
    if (getDpiForWindow)
        return getDpiForWindow(window);
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // A dpi of 0 would scale every size to nothing; 96 leaves sizes as written.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

class ViewWindow {
  public:
    explicit ViewWindow(const ViewOptions& options)
        : options_(options), session_(options, os::executableFolder()) {}

    int run(HINSTANCE instance, int show);

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    static void wake(void* context);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void createControls();
    void makeFonts();
    void layout();
    // MulDiv rounds to nearest: at 144 dpi a margin of 8 becomes 12 and a button height of 26
    // becomes 39.
    int scaled(int size) const { return MulDiv(size, static_cast<int>(dpi_), 96); }
    void command(int id);
    void onPluginEvents();
    void refresh();
    void showNewLines();
    void saveImage();
    void saveLast();
    void writeState(const std::string& path);
    void noteNow(const std::string& what, const std::string& detail);
    std::string pictureText() const;

    const ViewOptions options_;
    ViewSession session_;
    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HWND start_ = nullptr, stop_ = nullptr, save_ = nullptr, zoom_ = nullptr;
    HWND events_ = nullptr, status_ = nullptr;
    PictureArea picture_;
    HFONT uiFont_ = nullptr, listFont_ = nullptr;
    UINT dpi_ = 96;
    int listExtent_ = 0; // the widest event line, so that the list scrolls sideways only then
    // The quit-after time counts from here, the making of the object, so loading the plugin is
    // part of it.
    std::uint32_t startTick_ = platform::tickCount();
    // The model's image count when the picture was last set; refresh() compares the two to find
    // out whether there is a new image.
    int shownImages_ = 0;
    // Keeps WM_CLOSE from writing the files again after the frame limit has already saved them.
    bool lastSaved_ = false;
    // Keeps later timer ticks from posting more WM_CLOSE messages once one is on its way.
    bool closeRequested_ = false;
    int exitCode_ = kExitOk;
    // Set by the worker thread when it posts kPluginMessage, cleared by the window's thread
    // before it takes the queued events, so that one message stands for any number of events.
    std::atomic<bool> posted_{false};
    std::atomic<HWND> target_{nullptr}; // where wake posts; set before open, cleared at close
};

// Called on the worker thread, so it touches only the two atomics. Of five events in a row the
// first finds posted_ false and posts; the other four find it true and return. PostMessageA does
// not wait for the window's thread, so the worker is not held up while that thread is busy.
void ViewWindow::wake(void* context) {
    auto* self = static_cast<ViewWindow*>(context);
    if (self->posted_.exchange(true))
        return;
    if (const HWND target = self->target_.load())
        PostMessageA(target, kPluginMessage, 0, 0);
}

int ViewWindow::run(HINSTANCE instance, int show) {
    instance_ = instance;
    WNDCLASSEXA type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursor(nullptr, IDC_ARROW);
    type.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    type.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    type.lpszClassName = "KyCapView";
    const bool registered = RegisterClassExA(&type) != 0;
    const DWORD registerError = registered ? 0 : GetLastError();
    const std::string title = "kycap-view " KYCAP_VERSION_STRING;
    window_ = CreateWindowExA(0, type.lpszClassName, title.c_str(),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!window_) {
        // Without a window nothing else can say it: no desktop (a service, a session with no
        // display), or the system out of window resources.
        const DWORD error = registered ? GetLastError() : registerError;
        os::tellUser("kycap-view", "cannot open a window (" +
                                       (error ? os::systemMessage(error)
                                              : std::string("the system gave no reason")) +
                                       "); is there a desktop to show it on?");
        return kExitFailure;
    }

    // Big enough for the image at the zoom asked for, beside the event list.
    dpi_ = windowDpi(window_);
    RECT size{0, 0,
              scaled(kMargin) * 3 + geometry::kCorrectedWidth * options_.zoom + scaled(kListWidth),
              scaled(kMargin) * 4 + scaled(kButtonHeight) +
                  geometry::kCorrectedHeight * options_.zoom + scaled(kStatusHeight)};
    AdjustWindowRectEx(&size, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window_, nullptr, 0, 0, size.right - size.left, size.bottom - size.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(window_, show);
    UpdateWindow(window_);

    target_.store(window_);
    session_.open(wake, this);
    refresh();
    SetTimer(window_, kTimer, kTimerMs, nullptr);

    ACCEL keys[] = {
        {FVIRTKEY, VK_SPACE, kToggle},
        {FVIRTKEY | FCONTROL, 'S', kSave},
        {FVIRTKEY, VK_ESCAPE, kQuit},
    };
    const HACCEL accelerators = CreateAcceleratorTableA(keys, 3);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (TranslateAcceleratorA(window_, accelerators, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyAcceleratorTable(accelerators);
    return exitCode_;
}

// Runs inside WM_CREATE, when procedure() has already stored window_. The controls start with no
// size; layout() places them on WM_SIZE.
void ViewWindow::createControls() {
    // For a child window the menu parameter carries the control's id, which comes back in
    // WM_COMMAND.
    const auto button = [&](const char* text, int id, DWORD style) {
        return CreateWindowExA(0, WC_BUTTONA, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0,
                               0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               instance_, nullptr);
    };
    start_ = button("Start", kStart, BS_PUSHBUTTON);
    stop_ = button("Stop", kStop, BS_PUSHBUTTON);
    save_ = button("Save image...", kSave, BS_PUSHBUTTON);
    zoom_ = button("Zoom 2x", kZoom, BS_AUTOCHECKBOX);
    SendMessageA(zoom_, BM_SETCHECK, options_.zoom == 2 ? BST_CHECKED : BST_UNCHECKED, 0);
    picture_.create(window_, instance_, kPicture);
    picture_.setZoom(options_.zoom);
    events_ = CreateWindowExA(
        WS_EX_CLIENTEDGE, WC_LISTBOXA, "",
        WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOSEL, 0, 0, 0,
        0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEvents)), instance_, nullptr);
    status_ = CreateWindowExA(0, WC_STATICA, "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 0, 0,
                              0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatus)),
                              instance_, nullptr);
}

// Makes both fonts for the current dpi_, at start and again when the dpi changes. A control keeps
// only the handle it is given, so the old fonts are deleted after every control has the new ones.
void ViewWindow::makeFonts() {
    const HFONT oldUi = uiFont_, oldList = listFont_;
    // A negative height asks for the character height without internal leading: 9 points are 12
    // pixels at 96 dpi and 18 at 144.
    uiFont_ = CreateFontA(-MulDiv(9, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                          FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, "Segoe UI");
    // The event list keeps the timeline's columns: a fixed-pitch font.
    listFont_ = CreateFontA(-MulDiv(9, static_cast<int>(dpi_), 72), 0, 0, 0, FW_NORMAL, FALSE,
                            FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, "Consolas");
    for (HWND control : {start_, stop_, save_, zoom_, status_})
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_), TRUE);
    SendMessageA(events_, WM_SETFONT, reinterpret_cast<WPARAM>(listFont_), TRUE);
    // The picture is a window class of its own that does not handle WM_SETFONT, so it gets the
    // font by a call.
    picture_.setFont(uiFont_);
    if (oldUi)
        DeleteObject(oldUi);
    if (oldList)
        DeleteObject(oldList);
}

// Buttons along the top, the status line at the bottom, picture and event list side by side
// between them. For an 849 x 470 client area at 96 dpi the buttons start at x = 8, 108, 208 and
// 328, the list is 424 wide from x = 417, and the picture gets 401 x 390.
void ViewWindow::layout() {
    RECT client{};
    GetClientRect(window_, &client);
    const int m = scaled(kMargin), bh = scaled(kButtonHeight), sh = scaled(kStatusHeight);
    int x = m;
    for (auto [control, width] : {std::pair{start_, kButtonWidth}, std::pair{stop_, kButtonWidth},
                                  std::pair{save_, kSaveWidth}, std::pair{zoom_, kZoomWidth}}) {
        MoveWindow(control, x, m, scaled(width), bh, TRUE);
        x += scaled(width) + m;
    }
    const int top = m + bh + m;
    const int statusTop = client.bottom - m - sh;
    // The list never takes more than half the width, so a narrow window still has room for the
    // picture.
    const int listWidth = std::min(scaled(kListWidth), std::max(0, int(client.right) / 2));
    const int listLeft = client.right - m - listWidth;
    MoveWindow(status_, m, statusTop, std::max(0, int(client.right) - 2 * m), sh, TRUE);
    // The heights and widths are held at 0 or more, as a very small window would make them
    // negative.
    MoveWindow(events_, listLeft, top, listWidth, std::max(0, statusTop - m - top), TRUE);
    MoveWindow(picture_.handle(), m, top, std::max(0, listLeft - 2 * m),
               std::max(0, statusTop - m - top), TRUE);
}

LRESULT CALLBACK ViewWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ViewWindow*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
        // Stored here and not only from CreateWindowExA's result, because the messages sent during
        // creation already use window_.
        self->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ViewWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // A top-level window gets WM_GETMINMAXINFO before WM_NCCREATE, when there is no object yet;
    // such messages go to the default handler.
    return self ? self->handle(message, w, l) : DefWindowProcA(window, message, w, l);
}

LRESULT ViewWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_CREATE:
        dpi_ = windowDpi(window_);
        createControls();
        makeFonts();
        return 0;
    case WM_SIZE:
        layout();
        return 0;
    case WM_DPICHANGED: {
        dpi_ = HIWORD(w);
        makeFonts();
        const RECT* suggested = reinterpret_cast<const RECT*>(l);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(l);
        limits->ptMinTrackSize = POINT{scaled(480), scaled(320)};
        return 0;
    }
    case WM_COMMAND:
        command(LOWORD(w));
        return 0;
    case kPluginMessage:
        onPluginEvents();
        return 0;
    case WM_TIMER:
        if (options_.quitAfterSeconds > 0 && !closeRequested_ &&
            platform::tickCount() - startTick_ >=
                static_cast<std::uint32_t>(options_.quitAfterSeconds) * 1000u) {
            closeRequested_ = true;
            PostMessageA(window_, WM_CLOSE, 0, 0);
        }
        // Also picks up events whose message could not be posted (a full message queue).
        onPluginEvents();
        return 0;
    case WM_CLOSE:
        // What a test asked for is saved while the window still shows it.
        if (!options_.saveLastPath.empty() && !lastSaved_)
            saveLast();
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        KillTimer(window_, kTimer);
        // Stops capture and finalises the plugin; the worker's posts now go nowhere.
        if (!session_.close())
            exitCode_ = kExitFailure;
        target_.store(nullptr);
        PostQuitMessage(exitCode_);
        return 0;
    case WM_NCDESTROY:
        if (uiFont_)
            DeleteObject(uiFont_);
        if (listFont_)
            DeleteObject(listFont_);
        uiFont_ = listFont_ = nullptr;
        return DefWindowProcA(window_, message, w, l);
    default:
        return DefWindowProcA(window_, message, w, l);
    }
}

void ViewWindow::command(int id) {
    switch (id) {
    case kStart:
        session_.start();
        break;
    case kStop:
        session_.stop();
        break;
    case kToggle:
        session_.toggle();
        break;
    case kSave:
        saveImage();
        break;
    case kZoom:
        // An automatic check box changes its own state before it sends WM_COMMAND, so this reads
        // the new state.
        picture_.setZoom(SendMessageA(zoom_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 2 : 1);
        break;
    case kQuit:
        PostMessageA(window_, WM_CLOSE, 0, 0);
        break;
    // Other ids, such as the event list's, change nothing and need no refresh.
    default:
        return;
    }
    refresh();
}

void ViewWindow::onPluginEvents() {
    // Cleared before the queue is drained. An event that arrives during pump() then posts a
    // message of its own; cleared afterwards, such an event could stay in the queue until the next
    // timer tick.
    posted_.store(false);
    session_.pump();
    refresh();
    // The flag is taken first, so it is used up even when no path was given. The refresh above has
    // already put the last image on show.
    if (session_.takeFrameLimitReached() && !options_.saveLastPath.empty())
        saveLast();
}

std::string ViewWindow::pictureText() const {
    const ViewModel& model = session_.model();
    if (!model.message().empty())
        return model.message();
    switch (model.reader()) {
    case ReaderState::Looking:
        return "Looking for a reader. Plug it in.";
    case ReaderState::Unplugged:
        return "The reader was unplugged. Plug it in again.";
    case ReaderState::Capturing:
        return "Put a finger on the reader.";
    case ReaderState::Connected:
        return "Press Start (Space) to capture.";
    default:
        return "";
    }
}

void ViewWindow::refresh() {
    const ViewModel& model = session_.model();
    if (model.images() != shownImages_) {
        shownImages_ = model.images();
        picture_.setImage(model.latest());
    }
    picture_.setText(pictureText());
    showNewLines();
    const std::string status =
        model.message().empty()
            ? model.statusLine(platform::tickCount())
            : std::string(readerStateText(model.reader())) + "  |  see the message on the left";
    char shown[512] = "";
    GetWindowTextA(status_, shown, sizeof shown);
    if (status != shown)
        SetWindowTextA(status_, status.c_str());
    const bool open =
        model.reader() != ReaderState::NotStarted && model.reader() != ReaderState::Closed;
    EnableWindow(start_, open && !session_.wantsCapture());
    EnableWindow(stop_, open && session_.wantsCapture());
    EnableWindow(save_, model.images() > 0);
}

void ViewWindow::showNewLines() {
    std::vector<std::string> lines = session_.model().takeNewLines();
    if (lines.empty())
        return;
    const HDC dc = GetDC(events_);
    // A fresh device context has the system font, so the list's own font is selected to measure
    // the lines as they will be drawn.
    const HGDIOBJ old = SelectObject(dc, listFont_);
    for (std::string& line : lines) {
        // The timeline leaves room for 99999999 s; four digits of seconds are plenty here.
        if (line.rfind(kStampPadding, 0) == 0)
            line.erase(0, std::strlen(kStampPadding));
        SendMessageA(events_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SIZE extent{};
        GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &extent);
        if (extent.cx + scaled(kMargin) > listExtent_) {
            listExtent_ = extent.cx + scaled(kMargin);
            SendMessageA(events_, LB_SETHORIZONTALEXTENT, listExtent_, 0);
        }
    }
    SelectObject(dc, old);
    ReleaseDC(events_, dc);
    const LRESULT count = SendMessageA(events_, LB_GETCOUNT, 0, 0);
    // With 5003 lines this deletes index 0 three times, each time the oldest line left.
    for (LRESULT extra = count - kMaxListLines; extra > 0; --extra)
        SendMessageA(events_, LB_DELETESTRING, 0, 0);
    SendMessageA(events_, LB_SETTOPINDEX, std::max<LRESULT>(0, count - 1), 0);
}

// Adds a line to the timeline and shows it at once, without waiting for the next refresh.
void ViewWindow::noteNow(const std::string& what, const std::string& detail) {
    session_.model().note(platform::tickCount(), what, detail);
    showNewLines();
}

void ViewWindow::saveImage() {
    const ViewModel& model = session_.model();
    if (model.images() == 0)
        return;
    // The wide dialog, so that any folder name works; kycap's files take UTF-8 paths.
    wchar_t file[MAX_PATH * 4];
    // The buffer holds the proposed name going in and the chosen path coming out. The seventh
    // image is proposed as image-007.png.
    std::swprintf(file, MAX_PATH * 4, L"image-%03d.png", model.images());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    // The filter is a list of strings closed by an empty one; the literal's own terminator
    // supplies that second null.
    dialog.lpstrFilter = L"PNG image (*.png)\0*.png\0";
    dialog.lpstrFile = file;
    dialog.nMaxFile = MAX_PATH * 4;
    dialog.lpstrDefExt = L"png";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    // The image on show now, not whatever arrives while the dialog is open.
    const GreyImage image = model.latest();
    const int dpi = model.latestDpi() > 0 ? model.latestDpi() : kDefaultDpi;
    // The dialog runs its own message loop, so plugin events are still handled meanwhile and may
    // replace the latest image. Image and dpi are therefore copied beforehand. Cancelling returns
    // without a note.
    if (!GetSaveFileNameW(&dialog))
        return;
    // One UTF-16 unit takes at most 3 bytes in UTF-8, so 4 * MAX_PATH units need 12 * MAX_PATH
    // bytes.
    char path[MAX_PATH * 12];
    if (!WideCharToMultiByte(CP_UTF8, 0, file, -1, path, sizeof path, nullptr, nullptr))
        return;
    try {
        writeGreyPng(path, image.pixels.data(), image.width, image.height, dpi);
        noteNow("saved", path);
    } catch (const ToolError& error) {
        noteNow("save failed", error.what());
    }
}

// --save-last: the image on show and, beside it, what the window showed with it, written
// once the window has drawn it so that a screenshot taken now shows the same.
void ViewWindow::saveLast() {
    // Set before anything can fail, so a failed save is not tried again on close.
    lastSaved_ = true;
    refresh();
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    const ViewModel& model = session_.model();
    try {
        // Without an image no PNG is written, but the state file still is, with "images 0".
        if (model.images() > 0) {
            const GreyImage& image = model.latest();
            writeGreyPng(options_.saveLastPath, image.pixels.data(), image.width, image.height,
                         model.latestDpi() > 0 ? model.latestDpi() : kDefaultDpi);
        }
        // Written after the PNG, so whoever waits for the state file finds the image already
        // complete.
        writeState(viewStatePath(options_.saveLastPath));
    } catch (const ToolError& error) {
        noteNow("save failed", error.what());
        // A failed save shows in the exit code as well as in the event list.
        exitCode_ = kExitFailure;
    }
}

void ViewWindow::writeState(const std::string& path) {
    const ViewModel& model = session_.model();
    // Written as left, top, width and height, for example "screen 108 142 355 390"; all zeros when
    // no image is shown.
    const RECT r = picture_.imageOnScreen();
    char status[512] = "";
    // Read back from the control, because a line computed now could show a later time than the one
    // on the screen.
    GetWindowTextA(status_, status, sizeof status);
    std::string text = "images " + std::to_string(model.images()) + "\n";
    text += "zoom " + std::to_string(picture_.zoom()) + "\n";
    text += "screen " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
            std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + "\n";
    text += "reader " + std::string(readerStateText(model.reader())) + "\n";
    text += "status " + std::string(status) + "\n";
    text += "message " + pictureText() + "\n";
    // The event list as it reads on the screen.
    const LRESULT count = SendMessageA(events_, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendMessageA(events_, LB_GETTEXTLEN, i, 0);
        // LB_GETTEXT writes a terminator after the text, so the buffer is one byte longer and is
        // cut back afterwards. A failed length query answers -1 and counts as 0.
        std::string line(static_cast<std::size_t>(std::max<LRESULT>(0, length)) + 1, '\0');
        SendMessageA(events_, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(std::max<LRESULT>(0, length)));
        text += "event " + line + "\n";
    }
    // Whole or not at all (writeFile replaces the file at once): the test waits for this
    // file and reads it as soon as it is there.
    writeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

} // namespace

} // namespace kycap::tool

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace kycap::tool;
    namespace os = kycap::os;
    // A missing library is reported in the window, never by a system dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The command line is answered before any window: a script that asks for help or
    // mistypes an option gets its answer and an exit code, and nothing waits for a user.
    ViewOptions options;
    try {
        options = parseViewCommandLine(os::arguments(__argc, __argv));
    } catch (const ToolError& error) {
        os::tellUser("kycap-view", error.what());
        return error.exitCode();
    } catch (...) {
        return kExitFailure; // out of memory while starting: nothing left to say it with
    }
    if (options.help) {
        os::tellUser("kycap-view", viewUsageText(), os::Telling::Help);
        return kExitOk;
    }
    try {
        ViewWindow window(options);
        return window.run(instance, show);
    } catch (...) {
        return kExitFailure; // out of memory while starting: nothing left to show it with
    }
}
