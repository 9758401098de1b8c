/*
 * Draws an 8-bit grey image, or a sentence while there is none, in a child window through GDI. The
 * setters store what to show and invalidate the window without erasing it; WM_PAINT then finds the
 * object through the window's user data and calls paint(). Whether rows_ is empty decides between
 * text and image, and imageInClient() gives the one rectangle that both the drawing and the screen
 * position use. create() has to come before the setters, because InvalidateRect with a null window
 * redraws all windows on the desktop.
 */
#include "host/view/picture_win32.h"

#include <cstring>

namespace kycap::tool {

namespace {

constexpr const char* kClassName = "KyCapViewPicture";
constexpr COLORREF kBackground = RGB(128, 128, 128);
constexpr COLORREF kTextColour = RGB(255, 255, 255);

// An 8-bit DIB whose palette maps each byte to the grey of that value, so that GDI copies
// the image's bytes to the screen unchanged.
struct GreyBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
};

GreyBitmapInfo greyBitmapInfo(int width, int height) {
    // Zeroed first: biSizeImage may stay 0 for an uncompressed BI_RGB bitmap.
    GreyBitmapInfo info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = -height; // rows top to bottom
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; ++i) {
        const BYTE grey = static_cast<BYTE>(i);
        info.palette[i] = RGBQUAD{grey, grey, grey, 0};
    }
    return info;
}

} // namespace

void PictureArea::create(HWND parent, HINSTANCE instance, int id) {
    // The static's initialiser runs once, so a second PictureArea uses the class already there;
    // registering the same name again would fail.
    static const ATOM registered = [instance] {
        WNDCLASSEXA type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = procedure;
        type.hInstance = instance;
        type.hCursor = LoadCursor(nullptr, IDC_ARROW);
        type.lpszClassName = kClassName;
        return RegisterClassExA(&type);
    }();
    (void)registered;
    // Passing this ties the window to the object's address, so the object must not move while the
    // window lives. The size is zero until the parent lays out its controls.
    window_ =
        CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
}

void PictureArea::setImage(const GreyImage& image) {
    width_ = image.width;
    height_ = image.height;
    // Rounds up to a multiple of 4: width 355 gives 358 & ~3 = 356, and width 356 stays 356.
    const std::size_t stride = (static_cast<std::size_t>(width_) + 3) & ~std::size_t{3};
    rows_.assign(stride * height_, 0);
    for (int y = 0; y < height_; ++y)
        std::memcpy(&rows_[y * stride], &image.pixels[static_cast<std::size_t>(y) * width_],
                    width_);
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureArea::setZoom(int zoom) {
    zoom_ = zoom;
    InvalidateRect(window_, nullptr, FALSE);
}

void PictureArea::setText(const std::string& text) {
    // The owner sets the text on each refresh, so an unchanged sentence must not cause a repaint.
    if (text == text_)
        return;
    text_ = text;
    if (rows_.empty())
        InvalidateRect(window_, nullptr, FALSE);
}

void PictureArea::setFont(HFONT font) {
    font_ = font;
    InvalidateRect(window_, nullptr, FALSE);
}

RECT PictureArea::imageInClient() const {
    RECT client{};
    GetClientRect(window_, &client);
    if (rows_.empty())
        return RECT{0, 0, 0, 0};
    // Centred, but never moved off the top left corner when the area is too small.
    const int w = width_ * zoom_, h = height_ * zoom_;
    // A 355 x 390 image at 1x in a 500 x 400 area gets x = 72 and y = 5. At 2x it is 710 x 780, so
    // both become 0 and the window cuts off the rest.
    const int x = client.right > w ? (client.right - w) / 2 : 0;
    const int y = client.bottom > h ? (client.bottom - h) / 2 : 0;
    return RECT{x, y, x + w, y + h};
}

RECT PictureArea::imageOnScreen() const {
    RECT r = imageInClient();
    // Mapping an empty rectangle would give it the window's screen position instead of zeros.
    if (r.right == r.left)
        return r;
    MapWindowPoints(window_, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void PictureArea::paint(HDC dc) const {
    RECT client{};
    GetClientRect(window_, &client);
    const RECT image = imageInClient();
    const HBRUSH background = CreateSolidBrush(kBackground);
    if (rows_.empty()) {
        FillRect(dc, &client, background);
        RECT box = client;
        // A 500 x 300 area leaves the box 50..450 across and 100..200 down.
        InflateRect(&box, -client.right / 10, -client.bottom / 3);
        const HGDIOBJ old = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kTextColour);
        DrawTextA(dc, text_.c_str(), static_cast<int>(text_.size()), &box,
                  DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
    } else {
        // The background around the image only, so that the image does not flicker.
        const int saved = SaveDC(dc);
        // Must be undone by RestoreDC before the image is drawn, or the image itself would be
        // clipped away.
        ExcludeClipRect(dc, image.left, image.top, image.right, image.bottom);
        FillRect(dc, &client, background);
        RestoreDC(dc, saved);
        const GreyBitmapInfo info = greyBitmapInfo(width_, height_);
        // COLORONCOLOR drops or repeats whole pixels: at 2x each pixel becomes a 2 x 2 block.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, image.left, image.top, width_ * zoom_, height_ * zoom_, 0, 0, width_,
                      height_, rows_.data(), reinterpret_cast<const BITMAPINFO*>(&info),
                      DIB_RGB_COLORS, SRCCOPY);
    }
    DeleteObject(background);
}

LRESULT CALLBACK PictureArea::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(l);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<PictureArea*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // paint covers everything
    case WM_SIZE:
        // The image is centred, so a new size moves it and the whole area has to be redrawn, not
        // just the uncovered strip.
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Called even without an object: BeginPaint validates the area, and without it WM_PAINT
        // would keep coming.
        const HDC dc = BeginPaint(window, &ps);
        if (self)
            self->paint(dc);
        EndPaint(window, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(window, message, w, l);
    }
}

} // namespace kycap::tool
